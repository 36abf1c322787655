// The header report against Firebird's own: one real Firebird 3 database is taken through the
// states gfix, nbackup and isql can put it in, and after each change every line `fbstat -h`
// prints is compared with ours, label by label.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "census/header_fields.h"
#include "stats/header_report.h"
#include "tests/firebird/engine_suite.h"
#include "tests/fixtures/database_builder.h"

namespace pagelore {
namespace {

using testing::EngineSuite;
using Lines = std::vector<std::pair<std::string, std::string>>;

// fbstat -h's labelled lines, in order: "\tLabel\t\tvalue" in the fixed part and
// "\tLabel:\t\tvalue" in the variable data.
Lines ParseFbstatHeader(const std::string& text) {
  Lines lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2 || line[0] != '\t' || line == "\t*END*") continue;
    const size_t tab = line.find('\t', 1);
    std::string label = line.substr(1, tab == std::string::npos ? std::string::npos : tab - 1);
    std::string value;
    if (tab != std::string::npos) {
      const size_t start = line.find_first_not_of('\t', tab);
      if (start != std::string::npos) value = line.substr(start);
    }
    if (!label.empty() && label.back() == ':') label.pop_back();
    lines.emplace_back(label, value);
  }
  return lines;
}

HeaderFields OurHeader(const std::string& path) {
  uint64_t size = 0;
  std::string error;
  const auto bytes = ReadHeaderPage(path, &size, &error);
  EXPECT_TRUE(bytes) << error;
  return bytes ? DecodeHeader(bytes->data(), bytes->size()) : HeaderFields{};
}

// Every line fbstat prints has its twin in ours with the same value; a line fbstat leaves out
// (Attributes when no flag is set) is empty in ours.
void ExpectSameAsFbstat(const std::string& fbstat_text, const HeaderFields& ours,
                        const std::string& state) {
  SCOPED_TRACE(state);
  const Lines theirs = ParseFbstatHeader(fbstat_text);
  ASSERT_GT(theirs.size(), 15u) << fbstat_text;
  std::vector<HeaderLine> mine = HeaderLines(ours);
  bool attributes_printed = false;
  for (const auto& their_line : theirs) {
    // Named copies: a lambda may not capture a structured binding before C++20.
    const auto& label = their_line.first;
    const auto& value = their_line.second;
    attributes_printed = attributes_printed || label == "Attributes";
    const auto twin = std::find_if(mine.begin(), mine.end(),
                                   [&](const HeaderLine& line) { return line.label == label; });
    if (twin == mine.end()) {
      ADD_FAILURE() << "fbstat prints \"" << label << "\" (" << value << "), we do not";
      continue;
    }
    EXPECT_EQ(twin->value, value) << label;
    mine.erase(twin);  // a label that repeats (Continuation file) matches in order
  }
  if (!attributes_printed) {
    for (const HeaderLine& line : mine) {
      if (line.label == "Attributes") {
        EXPECT_EQ(line.value, "");
      }
    }
  }
  EXPECT_TRUE(ours.damage.empty()) << DamageText(ours.damage.front());
}

bool Contains(const std::vector<std::string>& list, const std::string& part) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

class HeaderAgainstFbstatTest : public EngineSuite<HeaderAgainstFbstatTest> {
 protected:
  void SetUp() override {
    EngineSuite::SetUp();
    if (Stopped()) return;
    if (tools().nbackup.empty()) GTEST_SKIP() << "nbackup not found; header comparisons skipped";
    path_ = File("states.fdb");
  }

  // Compares the database's header with fbstat's in its present state; returns ours.
  HeaderFields Check(const std::string& state, const std::string& path = "") {
    const std::string file = path.empty() ? path_ : path;
    const HeaderFields ours = OurHeader(file);
    ExpectSameAsFbstat(engine().FbstatHeader(file), ours, state);
    return ours;
  }

  std::string path_;
};

// One database, changed step by step: cheaper than one database per state, and each step
// checks all fields, so a change that moves a neighbour's bits shows too.
TEST_F(HeaderAgainstFbstatTest, EveryStateTheEngineCanProduce) {
  engine().Isql("create database '" + path_ + "' user 'SYSDBA' page_size 8192;\n", "");
  HeaderFields h = Check("fresh");
  EXPECT_EQ(h.ods_major, 12);
  EXPECT_EQ(h.page_size, 8192);
  EXPECT_EQ(h.dialect, 3);
  EXPECT_EQ(AttributeWords(h), std::vector<std::string>{"force write"});
  EXPECT_FALSE(h.sweep_interval);
  EXPECT_TRUE(Contains(Verdict(h), "not due")) << Verdict(h).front();
  EXPECT_TRUE(h.creation_date.valid);

  struct Step {
    const char* state;
    std::vector<std::vector<std::string>> gfix;  // each a gfix command line (the path appended)
    std::function<void(const HeaderFields&)> expect;
  };
  const Step steps[] = {
      {"housekeeping and buffers",
       {{"-housekeeping", "5000"}, {"-buffers", "777"}},
       [](const HeaderFields& h) {
         EXPECT_EQ(h.sweep_interval, 5000u);
         EXPECT_EQ(h.page_buffers, 777u);
       }},
      {"write async",
       {{"-write", "async"}},
       [](const HeaderFields& h) {
         EXPECT_FALSE(h.force_write);
         EXPECT_TRUE(Contains(Verdict(h), "forced writes are off"));
       }},
      {"read only",
       {{"-mode", "read_only"}},
       [](const HeaderFields& h) { EXPECT_TRUE(h.read_only); }},
      {"single-user shutdown",
       {{"-mode", "read_write"}, {"-shut", "single", "-force", "0"}},
       [](const HeaderFields& h) {
         EXPECT_FALSE(h.read_only);
         EXPECT_EQ(h.shutdown, ShutdownMode::kSingle);
         EXPECT_TRUE(Contains(Verdict(h), "shut down (single-user maintenance)"));
       }},
      {"full shutdown",
       {{"-online"}, {"-shut", "full", "-force", "0"}},
       [](const HeaderFields& h) { EXPECT_EQ(h.shutdown, ShutdownMode::kFull); }},
      {"online",
       {{"-online"}},
       [](const HeaderFields& h) {
         EXPECT_EQ(h.shutdown, ShutdownMode::kOnline);
         EXPECT_FALSE(Contains(Verdict(h), "shut down"));
       }},
      {"dialect 1",
       {{"-sql_dialect", "1"}, {"-housekeeping", "0"}},
       [](const HeaderFields& h) {
         EXPECT_EQ(h.dialect, 1);
         EXPECT_TRUE(Contains(Verdict(h), "Automatic sweep is disabled (sweep interval 0)"));
       }},
  };
  for (const Step& step : steps) {
    for (std::vector<std::string> command : step.gfix) {
      command.push_back(path_);
      engine().Gfix(command);
    }
    const HeaderFields after = Check(step.state);
    SCOPED_TRACE(step.state);
    step.expect(after);
  }

  // Many transactions while the first stays open: autonomous transactions commit inside an
  // outer one that lives until the block ends, so the next transaction runs ahead of the
  // oldest active.
  engine().Isql(
      "set term ^;\n"
      "execute block as declare i int = 0; begin\n"
      "  while (i < 300) do begin\n"
      "    in autonomous transaction do begin i = i + 0; end\n"
      "    i = i + 1;\n"
      "  end\n"
      "end^\n"
      "set term ;^\n"
      "commit;\n",
      path_);
  h = Check("a gap");
  EXPECT_GE(ActiveGap(h), 300u);
  EXPECT_TRUE(Contains(Verdict(h), "Next transaction - oldest active: " +
                                       std::to_string(h.next_transaction - h.oldest_active)));

  engine().Nbackup({"-L", path_});
  h = Check("backup lock");
  EXPECT_EQ(h.backup, BackupMode::kLock);
  EXPECT_TRUE(h.backup_guid);
  EXPECT_TRUE(Contains(Verdict(h), "locked for backup"));
  engine().Nbackup({"-N", path_});
  h = Check("unlocked");
  EXPECT_EQ(h.backup, BackupMode::kNormal);

  // A shadow: a copy of the database kept by the engine; its own header names the database it
  // shadows and carries the active-shadow flag.
  const std::string shadow = File("states.shd");
  engine().Isql("create shadow 1 '" + shadow + "';\n", path_);
  h = Check("shadow's database");
  h = Check("shadow", shadow);
  EXPECT_TRUE(h.active_shadow);
  EXPECT_EQ(h.root_file_name, path_);
}

}  // namespace
}  // namespace pagelore
