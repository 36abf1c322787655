// A database that a running Firebird engine is writing is scanned at the same time: every scan
// completes, and the engine's work goes on unhindered and ends sound.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "census/page_file.h"
#include "census/scan.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"
#include "tests/fixtures/subprocess.h"

namespace pagelore {
namespace {

using testing::Child;
using testing::RecordingHost;
using testing::RunResult;
using testing::ScanResult;
using testing::TempDir;

constexpr int kBatches = 10;         // committed transactions of the writing session
constexpr int kRowsPerBatch = 5000;  // about 1.2 MB of pages each
constexpr double kSessionSeconds = 600;

bool OnPath(const std::string& program) {
  const RunResult probe =
      testing::Run("/bin/sh", {"-c", "command -v " + program}, testing::TimeLimit(30));
  return !probe.timed_out && probe.exit_code == 0;
}

std::string CreateScript(const std::string& database) {
  return "CREATE DATABASE '" + database +
         "' USER 'SYSDBA' PAGE_SIZE 4096;\n"
         "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, pad VARCHAR(200));\n"
         "COMMIT;\n";
}

// Inserts in a loop, committing each batch, then counts what it wrote.
std::string InsertScript(const std::string& database) {
  std::string script = "CONNECT '" + database + "' USER 'SYSDBA';\nSET TERM ^ ;\n";
  for (int batch = 0; batch < kBatches; ++batch) {
    const std::string first = std::to_string(batch * kRowsPerBatch);
    script += "EXECUTE BLOCK AS DECLARE i INTEGER = " + first + "; BEGIN WHILE (i < " + first +
              " + " + std::to_string(kRowsPerBatch) +
              ") DO BEGIN INSERT INTO t (id, pad) VALUES (:i, RPAD(:i, 200, 'x')); "
              "i = i + 1; END END^\nCOMMIT^\n";
  }
  script += "SET TERM ; ^\nSELECT 'rows=' || COUNT(*) FROM t;\n";
  return script;
}

TEST(LiveDatabaseTest, ScanningWhileTheEngineWritesDisturbsNeither) {
  if (!OnPath("isql-fb") || !OnPath("gfix")) {
    GTEST_SKIP() << "isql-fb and gfix are needed (Debian: firebird3.0-utils and "
                    "firebird3.0-server-core)";
  }
  TempDir dir;
  const std::string database = dir.File("live.fdb");
  testing::WriteFile(dir.File("create.sql"), CreateScript(database));
  testing::WriteFile(dir.File("insert.sql"), InsertScript(database));
  const RunResult created = testing::Run(
      "/usr/bin/env", {"isql-fb", "-q", "-i", dir.File("create.sql")}, testing::TimeLimit(120));
  ASSERT_TRUE(!created.timed_out && created.exit_code == 0 && created.out.empty() &&
              created.err.empty())
      << created.Describe();

  Child writer("/usr/bin/env", {"isql-fb", "-q", "-i", dir.File("insert.sql")},
               testing::TimeLimit(kSessionSeconds));

  // Scan over and over, with and without the system cache, until the session ends.
  int scans = 0;
  bool writer_done = false;
  while (!writer_done) {
    RecordingHost host;
    Census census;
    const ScanResult result = host.RunScan(census, database, Census::Options{scans % 2 == 0});
    if (result.status == ScanStatus::kOpenFailed) {
      ADD_FAILURE() << result.error;
      break;
    }
    ++scans;
    // A page caught half written may count as bad; anything else is a fault.
    EXPECT_EQ(result.status, ScanStatus::kComplete) << result.error;
    EXPECT_EQ(host.format_line, "Database format: ODS 12.0, Firebird 3.0");
    EXPECT_EQ(host.Count(pkTotal), static_cast<int32_t>(result.page_count));
    writer_done = writer.Done();
  }
  const RunResult session = writer.Wait();
  if (session.timed_out) FAIL() << "the writing session did not end in " << kSessionSeconds << " s";

  const std::string log = session.out + session.err;
  ASSERT_TRUE(session.exit_code == 0) << log;
  EXPECT_NE(log.find("rows=" + std::to_string(kBatches * kRowsPerBatch)), std::string::npos) << log;
  EXPECT_EQ(log.find("Statement failed"), std::string::npos) << log;
  EXPECT_GE(scans, 3) << "the session ended too soon to overlap with scans";

  // The engine finds its database sound, and so does a scan once it is at rest.
  const RunResult validated =
      testing::Run("/usr/bin/env", {"gfix", "-v", "-full", "-n", "-user", "SYSDBA", database},
                   testing::TimeLimit(300));
  EXPECT_TRUE(!validated.timed_out && validated.exit_code == 0 && validated.out.empty() &&
              validated.err.empty())
      << validated.Describe();
  RecordingHost host;
  Census census;
  const ScanResult at_rest = host.RunScan(census, database, Census::Options{true});
  EXPECT_EQ(at_rest.status, ScanStatus::kComplete);
  EXPECT_EQ(host.Count(pkBad), 0);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_GT(host.Count(pkData), 0);
  EXPECT_GT(host.Count(pkIndex), 0);
  std::cout << "scans during the writing session: " << scans << "\n";
}

}  // namespace
}  // namespace pagelore
