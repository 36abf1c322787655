// Bad input through the real executable, run without a display as a user would script it: each
// case ends in its exit status and its one-line message on standard error, the table is still
// written, nothing hangs, and the database file is left exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "stats/statistics_table.h"
#include "tests/fixtures/database_builder.h"
#include "tests/hardening/bad_inputs.h"
#include "tests/hardening/isolation.h"

namespace pagelore {
namespace {

using testing::BadInput;
using testing::DatabaseBuilder;
using testing::FileSnapshot;
using testing::Identity;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

const std::string kPagelore = PAGELORE_EXECUTABLE;
constexpr double kRunSeconds = 60;

constexpr int kExitScanned = 0;
constexpr int kExitDatabaseFailed = 1;
constexpr int kExitOutputFailed = 2;

const std::string kCorruptionLine =
    "pagelore: Database is corrupted and need emergency repair - try to use gfix. If gfix will "
    "not help, ask for Vorlane Database Repair Tools or Services at www.vorlane.example .\n";

// No display of any kind, and the C locale so that the system's texts are the English ones.
RunOptions Options(const std::string& working_dir, Identity identity) {
  RunOptions options = testing::RunAs(identity, kRunSeconds);
  options.env = {"LANGUAGE", "LC_ALL=C"};
  options.working_dir = working_dir;
  return options;
}

// The counts of an output file, as an outcome line has them; or what is wrong with the file.
std::string OutputCounts(const std::string& path) {
  if (!std::filesystem::exists(path)) return "no output file";
  std::istringstream text(testing::ReadFile(path));
  std::string line;
  std::getline(text, line);
  if (line != "Pages\t\tCount\t%\tmb\r") return "header line: " + line;
  std::array<int32_t, kRowCount> counts{};
  for (size_t row = 0; row < kRowCount; ++row) {
    if (!std::getline(text, line)) return "only " + std::to_string(row) + " rows";
    // The count is the third field for both levels: "name, tab, tab" or "tab, name, tab".
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 3; ++i) std::getline(fields, field, '\t');
    counts[row] = std::stoi(field);
  }
  return testing::CountsLine(counts);
}

// What the run must print and return for a library outcome line, and the counts it writes.
struct Expected {
  int exit_status;
  std::string error;
  std::string counts;
};

Expected FromOutcome(const std::string& outcome) {
  auto after = [&](const std::string& prefix) { return outcome.substr(prefix.size()); };
  if (outcome.rfind("open error: ", 0) == 0) {
    // An error that ends the run is a sentence: it gets its full stop.
    return {kExitDatabaseFailed, "pagelore: " + after("open error: ") + ".\n", "total 0"};
  }
  if (outcome.rfind("rejected: ", 0) == 0) {
    return {kExitDatabaseFailed, "pagelore: " + after("rejected: ") + "\n", "total 0"};
  }
  if (outcome.rfind("read failed: ", 0) == 0) {
    const std::string rest = after("read failed: ");
    const size_t split = rest.find("; ");
    return {kExitDatabaseFailed, "pagelore: " + rest.substr(0, split) + "\n",
            rest.substr(split + 2)};
  }
  const std::string rest = after("complete: ");
  const size_t split = rest.find("; corruption report");
  if (split == std::string::npos) return {kExitScanned, "", rest};
  return {kExitScanned, kCorruptionLine, rest.substr(0, split)};
}

// The path as the command line gets it: relative to the case's folder where it lies inside,
// so that a leading dash reaches the program as the first character of the argument.
std::string Argument(const std::string& path, const TempDir& dir) {
  const std::string prefix = dir.path() + "/";
  return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// Whether the executable can run as the unprivileged user at all (the build tree may lie
// where that user cannot reach it).
bool CanRunExecutableUnprivileged(std::string* why) {
  if (!testing::CanRunUnprivileged(why)) return false;
  const RunResult probe =
      testing::Run(kPagelore, {"--version"}, testing::RunAs(Identity::kUnprivileged, kRunSeconds));
  if (!probe.timed_out && probe.exit_code == 0) return true;
  *why = "uid 65534 cannot run " + kPagelore + ": " + probe.Describe();
  return false;
}

TEST(ExecutableBadInputTest, EveryCaseEndsInItsStatusAndMessage) {
  std::string why_not;
  const bool unprivileged = CanRunExecutableUnprivileged(&why_not);
  for (const BadInput& c : testing::BadInputs()) {
    if (c.during) continue;  // needs a hook into the scan
    if (c.identity == Identity::kUnprivileged && !unprivileged) {
      std::cout << "[  SKIPPED ] " << c.what << ": " << why_not << "\n";
      continue;
    }
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Writable by whoever the case runs as.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string path = c.make(dir);
    if (path == testing::kFixtureUnsupported) {
      std::cout << "[  SKIPPED ] " << c.what << ": the file system cannot hold it\n";
      continue;
    }
    const FileSnapshot before = FileSnapshot::Take(path);

    const RunResult run =
        testing::Run(kPagelore, {Argument(path, dir), "out.txt"}, Options(dir.path(), c.identity));
    const Expected expected = FromOutcome(testing::WithPath(c.expected, path));
    ASSERT_TRUE(!run.timed_out && run.signal == 0) << run.Describe();
    EXPECT_EQ(run.exit_code, expected.exit_status) << run.Describe();
    EXPECT_EQ(run.err, expected.error);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(OutputCounts(dir.File("out.txt")), expected.counts);
    EXPECT_EQ(FileSnapshot::Take(path).Diff(before), "");
  }
}

TEST(ExecutableBadInputTest, UnwritableOutputIsRefusedAndTheDatabaseKept) {
  struct Case {
    const char* what;
    const char* output;  // relative to the case's folder, which holds db.fdb and ro/
    const char* reason;
    Identity identity;
  };
  const Case kCases[] = {
      {"output in a missing folder", "missing/out.txt", "No such file or directory",
       Identity::kSelf},
      {"output in a read-only folder", "ro/out.txt", "Permission denied", Identity::kUnprivileged},
      {"output is the database", "db.fdb", "It is the database file, which is never written to",
       Identity::kSelf},
      {"output is the database by another name", "./ro/../db.fdb",
       "It is the database file, which is never written to", Identity::kSelf},
  };
  std::string why_not;
  const bool unprivileged = CanRunExecutableUnprivileged(&why_not);
  for (const Case& c : kCases) {
    if (c.identity == Identity::kUnprivileged && !unprivileged) {
      std::cout << "[  SKIPPED ] " << c.what << ": " << why_not << "\n";
      continue;
    }
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    DatabaseBuilder(1024, 8).Types(2, 7, 5).Write(dir.File("db.fdb"));
    std::filesystem::create_directory(dir.File("ro"));
    std::filesystem::permissions(dir.File("ro"), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
    const FileSnapshot before = FileSnapshot::Take(dir.File("db.fdb"));

    const RunResult run =
        testing::Run(kPagelore, {"db.fdb", c.output}, Options(dir.path(), c.identity));
    ASSERT_TRUE(!run.timed_out && run.signal == 0) << run.Describe();
    EXPECT_EQ(run.exit_code, kExitOutputFailed) << run.Describe();
    const std::string absolute =
        std::filesystem::path(dir.File(c.output)).lexically_normal().string();
    EXPECT_EQ(run.err, "pagelore: Cannot create file \"" + absolute + "\". " + c.reason + ".\n");
    EXPECT_EQ(FileSnapshot::Take(dir.File("db.fdb")).Diff(before), "");
    // Nothing left behind: no output, no temporary file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"db.fdb", "ro"}));
  }
}

}  // namespace
}  // namespace pagelore
