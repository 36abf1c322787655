// A database that a running Firebird engine is writing is scanned at the same time: every scan
// completes, and the engine's work goes on unhindered and ends sound.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "census/page_file.h"
#include "census/scan.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"
#include "tests/hardening/isolation.h"

extern char** environ;

namespace pagelore {
namespace {

using testing::ChildOutcome;
using testing::RecordingHost;
using testing::RunProgram;
using testing::TempDir;

constexpr int kBatches = 10;         // committed transactions of the writing session
constexpr int kRowsPerBatch = 5000;  // about 1.2 MB of pages each
constexpr double kSessionSeconds = 600;

bool OnPath(const std::string& program) {
  const ChildOutcome probe = RunProgram({"/bin/sh", "-c", "command -v " + program}, 30);
  return probe.finished && probe.exit_status == 0;
}

// Starts `argv` with its standard output and error going to `log`; returns its pid or -1.
pid_t Start(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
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
  const ChildOutcome created =
      RunProgram({"/usr/bin/env", "isql-fb", "-q", "-i", dir.File("create.sql")}, 120);
  ASSERT_TRUE(created.finished && created.exit_status == 0 && created.output.empty() &&
              created.error.empty())
      << created.Describe();

  const pid_t writer = Start({"isql-fb", "-q", "-i", dir.File("insert.sql")}, dir.File("log"));
  ASSERT_GT(writer, 0);

  // Scan over and over, with and without the system cache, until the session ends.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kSessionSeconds);
  int scans = 0;
  int status = 0;
  bool writer_done = false;
  while (!writer_done) {
    RecordingHost host;
    Census census;
    ScanResult result;
    try {
      result = census.ScanDatabase(database, Census::Options{scans % 2 == 0}, host);
    } catch (const OpenError& e) {
      ADD_FAILURE() << e.what();
      break;
    }
    ++scans;
    // A page caught half written may count as bad; anything else is a fault.
    EXPECT_EQ(result.status, ScanStatus::kComplete) << result.error;
    EXPECT_EQ(host.format_line, "Database format: ODS 12.0, Firebird 3.0");
    EXPECT_EQ(host.Count(pkTotal), static_cast<int32_t>(result.page_count));
    writer_done = ::waitpid(writer, &status, WNOHANG) == writer;
    if (!writer_done && std::chrono::steady_clock::now() > deadline) {
      ::kill(writer, SIGKILL);
      ::waitpid(writer, &status, 0);
      FAIL() << "the writing session did not end in " << kSessionSeconds << " s";
    }
  }

  const std::string log = testing::ReadFile(dir.File("log"));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_NE(log.find("rows=" + std::to_string(kBatches * kRowsPerBatch)), std::string::npos) << log;
  EXPECT_EQ(log.find("Statement failed"), std::string::npos) << log;
  EXPECT_GE(scans, 3) << "the session ended too soon to overlap with scans";

  // The engine finds its database sound, and so does a scan once it is at rest.
  const ChildOutcome validated =
      RunProgram({"/usr/bin/env", "gfix", "-v", "-full", "-n", "-user", "SYSDBA", database}, 300);
  EXPECT_TRUE(validated.finished && validated.exit_status == 0 && validated.output.empty() &&
              validated.error.empty())
      << validated.Describe();
  RecordingHost host;
  Census census;
  const ScanResult at_rest = census.ScanDatabase(database, Census::Options{true}, host);
  EXPECT_EQ(at_rest.status, ScanStatus::kComplete);
  EXPECT_EQ(host.Count(pkBad), 0);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_GT(host.Count(pkData), 0);
  EXPECT_GT(host.Count(pkIndex), 0);
  std::cout << "scans during the writing session: " << scans << "\n";
}

}  // namespace
}  // namespace pagelore
