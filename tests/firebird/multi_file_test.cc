// A real Firebird 3 database of three files (4096-byte pages; the files start at database pages
// 0, 3000 and 20000, the second inventory page, 32543, lies in the third) with a shadow made
// before the data went in, so the engine wrote every page to both. Scanned from its first file
// it is one database whose counts must equal the sums of fbstat -a -r -s; each later file alone
// is numbered from the page its header gives, so the integrity checks, which compare every
// page's own number with its place, find nothing; the shadow counts as its database does.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "census/consumer_pass.h"
#include "census/integrity_checks.h"
#include "census/scan.h"
#include "census/table_facts.h"
#include "stats/machine_output.h"
#include "stats/statistics_table.h"
#include "tests/firebird/engine_suite.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"

namespace pagelore {
namespace {

using testing::EngineSuite;
using testing::FbstatFigures;
using testing::RecordingHost;
using testing::ScanResult;

constexpr int kPageSize = 4096;
constexpr uint32_t kSecondStart = 3000;
constexpr uint32_t kThirdStart = 20000;

// One scan of a file with the integrity checks reading along.
struct Scanned {
  ScanResult result;
  RecordingHost host;
  IntegrityChecks checks;
  FilePlace place;
  uint32_t inventory_pages = 0;
  std::string json;
};

std::unique_ptr<Scanned> Scan(const std::string& path) {
  auto s = std::make_unique<Scanned>();
  Census census;
  census.AddConsumer(&s->checks);
  s->result = s->host.RunScan(census, path, Census::Options{});
  s->place = census.place();
  s->json = RenderJson(ReportScan(census, s->host.table));
  return s;
}

std::string FirstProblem(const IntegrityChecks& checks) {
  if (checks.problems().empty()) return "";
  const Problem& p = checks.problems().front();
  return "page " + std::to_string(p.page) + " reason " + std::to_string(static_cast<int>(p.reason));
}

class MultiFileTest : public EngineSuite<MultiFileTest> {
 public:
  static void Make() {
    second_ = File("multi.fd2");
    third_ = File("multi.fd3");
    shadow_ = File("multi.shd");
    first_ = CreateDatabase(
        "multi.fdb", kPageSize, {},
        {{second_, static_cast<int>(kSecondStart)}, {third_, static_cast<int>(kThirdStart)}});
    engine().Isql("create shadow 1 '" + shadow_ + "';\n", first_);
    engine().Isql(testing::ReadFile(Script("multifile.sql")), first_);
    engine().Gfix({"-sweep", first_});
    fbstat_ = testing::ParseFbstat(engine().Fbstat(first_));
  }

 protected:
  // Holds the kinds fbstat sums over every table against the rows of `host`.
  static void ExpectFbstatSums(const RecordingHost& host) {
    const FbstatFigures& fb = fbstat_;
    EXPECT_TRUE(fb.warnings.empty()) << fb.warnings.front();
    EXPECT_EQ(host.Count(pkPointer), fb.pointer_pages);
    EXPECT_EQ(host.Count(pkData), fb.data_pages);
    EXPECT_EQ(host.Count(pkIndexRoot), static_cast<int64_t>(fb.index_root_pages.size()));
    EXPECT_EQ(host.Count(pkBlob), fb.blob_pages);
    EXPECT_GE(host.Count(pkIndex), fb.leaf_buckets + (fb.depths - fb.indices));
  }

  static uint64_t Pages(const std::string& path) {
    return std::filesystem::file_size(path) / kPageSize;
  }

  static inline std::string first_, second_, third_, shadow_;
  static inline FbstatFigures fbstat_;
};

TEST_F(MultiFileTest, FirstFileScansTheWholeDatabaseAsOnePageSpace) {
  const auto s = Scan(first_);
  ASSERT_EQ(s->result.status, ScanStatus::kComplete) << s->result.error;
  EXPECT_FALSE(s->result.corrupted);
  EXPECT_EQ(s->host.Count(pkBad), 0);
  EXPECT_EQ(s->checks.total(), 0u) << FirstProblem(s->checks);

  // The fixture is what it is meant to be: every file holds pages, and the third the second
  // inventory page.
  ASSERT_EQ(Pages(first_), kSecondStart);
  ASSERT_GT(Pages(third_), 32543 - kThirdStart + 2);

  ASSERT_EQ(s->place.files.size(), 3u);
  const std::string files[] = {first_, second_, third_};
  const uint32_t starts[] = {0, kSecondStart, kThirdStart};
  uint64_t pages = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s->place.files[i].path, files[i]);
    EXPECT_EQ(s->place.files[i].first_page, starts[i]);
    EXPECT_EQ(s->place.files[i].pages, Pages(files[i]));
    pages += Pages(files[i]);
    bytes += std::filesystem::file_size(files[i]);
  }
  EXPECT_EQ(s->result.file_size, bytes);
  EXPECT_EQ(static_cast<uint64_t>(s->host.Count(pkTotal)), pages);
  EXPECT_EQ(s->host.Count(pkHeader), 3);  // each file's own
  EXPECT_EQ(s->host.Count(pkPageInventory), 2);
  EXPECT_GT(s->host.Count(pkUnused), 0);
  ExpectFbstatSums(s->host);
  EXPECT_EQ(s->host.format_line, "Database format: ODS 12.0, Firebird 3.0; 3 files");
  EXPECT_NE(s->json.find("\"first_page\": 20000"), std::string::npos) << s->json;

  // The Tables window's own pass reads all three files too.
  TableCensus tables;
  std::string error;
  ASSERT_TRUE(ReadPagesInto(first_, false, tables, &error)) << error;
  uint64_t pointer_pages = 0;
  uint64_t data_pages = 0;
  for (const auto& [id, t] : tables.Tables()) {
    pointer_pages += t.pointer_pages;
    data_pages += t.data_pages;
  }
  EXPECT_EQ(pointer_pages, static_cast<uint64_t>(fbstat_.pointer_pages));
  EXPECT_EQ(data_pages, static_cast<uint64_t>(fbstat_.data_pages));
}

TEST_F(MultiFileTest, LaterFileAloneIsNumberedFromItsFirstDatabasePage) {
  struct Case {
    const std::string* path;
    uint32_t number;
    uint32_t start;
    int inventory_pages;
  };
  for (const Case& c : {Case{&second_, 2, kSecondStart, 0}, Case{&third_, 3, kThirdStart, 1}}) {
    SCOPED_TRACE(*c.path);
    const auto s = Scan(*c.path);
    ASSERT_EQ(s->result.status, ScanStatus::kComplete) << s->result.error;
    EXPECT_FALSE(s->result.corrupted);
    EXPECT_EQ(s->host.Count(pkBad), 0);
    EXPECT_EQ(s->checks.total(), 0u) << FirstProblem(s->checks);
    EXPECT_EQ(s->host.Count(pkPageInventory), c.inventory_pages);
    EXPECT_EQ(static_cast<uint64_t>(s->host.Count(pkTotal)), Pages(*c.path));
    EXPECT_EQ(s->place.role, FileRole::kSecondary);
    ASSERT_EQ(s->place.files.size(), 1u);
    EXPECT_EQ(s->place.files[0].first_page, c.start);
    const std::string name = "file " + std::to_string(c.number) + " of a multi-file database";
    EXPECT_EQ(s->host.format_line,
              "F" + name.substr(1) + ", ODS 12; the counts cover this file only");
    EXPECT_NE(s->json.find("\"file_role\": \"" + name + "\""), std::string::npos) << s->json;
  }
}

TEST_F(MultiFileTest, ShadowCountsAsItsDatabase) {
  const auto s = Scan(shadow_);
  ASSERT_EQ(s->result.status, ScanStatus::kComplete) << s->result.error;
  EXPECT_EQ(s->host.Count(pkBad), 0);
  EXPECT_EQ(s->checks.total(), 0u) << FirstProblem(s->checks);
  EXPECT_EQ(s->place.role, FileRole::kShadow);
  EXPECT_EQ(s->place.shadow_of, first_);
  ExpectFbstatSums(s->host);
  EXPECT_EQ(s->host.format_line,
            "Database format: ODS 12.0, Firebird 3.0; shadow of \"" + first_ + "\"");
}

TEST_F(MultiFileTest, MissingLaterFileIsAnErrorNamingItAfterTheFilesBefore) {
  const std::string aside = third_ + ".aside";
  std::filesystem::rename(third_, aside);
  const auto s = Scan(first_);
  std::filesystem::rename(aside, third_);
  EXPECT_EQ(s->result.status, ScanStatus::kReadFailed);
  EXPECT_EQ(s->result.error, "Cannot open file \"" + third_ + "\". No such file or directory");
  // The first two files were counted and are kept.
  EXPECT_EQ(static_cast<uint64_t>(s->host.Count(pkTotal)), Pages(first_) + Pages(second_));
  EXPECT_EQ(s->host.Count(pkHeader), 2);
  EXPECT_EQ(s->host.Count(pkBad), 0);
}

}  // namespace
}  // namespace pagelore
