// Bad input through the library: every file a user may point the scan at, however broken or
// strange, ends in a clear message and a defined status, never a crash or a hang, and the file
// is left exactly as it was. Each case runs in a child process under a time limit.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "census/page_file.h"
#include "census/scan.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"
#include "tests/hardening/bad_inputs.h"
#include "tests/hardening/isolation.h"

namespace pagelore {
namespace {

using testing::BadInput;
using testing::DatabaseBuilder;
using testing::FileSnapshot;
using testing::Identity;
using testing::RecordingHost;
using testing::RunFunction;
using testing::RunResult;
using testing::ScanResult;
using testing::TempDir;

// Generous: the sanitizer build is several times slower, and a hang must still fail.
constexpr double kCaseSeconds = 60;

// A host that lets a case act while the scan lets messages through (before the first page and
// at every tick).
class HookHost : public RecordingHost {
 public:
  std::function<void(int call)> on_messages;
  void ProcessMessages() override {
    RecordingHost::ProcessMessages();
    if (on_messages) on_messages(messages_processed);
  }
};

std::string CountsLine(const RecordingHost& host) {
  std::array<int32_t, kRowCount> counts;
  for (size_t i = 0; i < kRowCount; ++i) counts[i] = host.table.row(i).Count;
  return testing::CountsLine(counts);
}

// The outcome of one scan in one line: what the user would be told, and the counts.
std::string ScanOutcome(const std::string& path, bool uncached,
                        const std::function<void(int)>& during = nullptr) {
  HookHost host;
  host.on_messages = during;
  Census census;
  const ScanResult result = host.RunScan(census, path, Census::Options{uncached});
  if (result.status == ScanStatus::kOpenFailed) return "open error: " + result.error;
  std::string line;
  switch (result.status) {
    case ScanStatus::kComplete:
      line = "complete: " + CountsLine(host);
      break;
    case ScanStatus::kRejected:
      line = "rejected: " + result.error;
      break;
    case ScanStatus::kReadFailed:
      line = "read failed: " + result.error + "; " + CountsLine(host);
      break;
    case ScanStatus::kCancelled:
      line = "cancelled";
      break;
    case ScanStatus::kIdle:
    case ScanStatus::kReading:
    case ScanStatus::kOpenFailed:
      line = "ended while " + std::to_string(static_cast<int>(result.status)) + ": " + result.error;
      break;
  }
  if (result.status == ScanStatus::kComplete) {
    for (const std::string& error : host.errors) {
      line += error == CorruptionReport() ? "; corruption report" : "; error: " + error;
    }
  }
  return line;
}

TEST(BadInputTest, EveryCaseEndsInItsMessageAndLeavesTheFileAlone) {
  std::string why_not_unprivileged;
  const bool unprivileged = testing::CanRunUnprivileged(&why_not_unprivileged);
  for (const BadInput& c : testing::BadInputs()) {
    if (c.identity == Identity::kUnprivileged && !unprivileged) {
      std::cout << "[  SKIPPED ] " << c.what << ": " << why_not_unprivileged << "\n";
      continue;
    }
    for (const bool uncached : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (uncached ? ", uncached" : ", cached"));
      TempDir dir;
      const std::string path = c.make(dir);
      if (path == testing::kFixtureUnsupported) {
        std::cout << "[  SKIPPED ] " << c.what << ": the file system cannot hold it\n";
        continue;
      }
      const FileSnapshot before = FileSnapshot::Take(path);

      const auto during = c.during;
      const RunResult child = RunFunction(
          [&] {
            return ScanOutcome(path, uncached, [&](int call) {
              if (during) during(path, call);
            });
          },
          testing::RunAs(c.identity, kCaseSeconds));
      ASSERT_TRUE(!child.timed_out && child.signal == 0 && child.exit_code == 0)
          << child.Describe();

      EXPECT_EQ(child.out, testing::WithPath(c.expected, path));
      if (!c.during) {
        EXPECT_EQ(FileSnapshot::Take(path).Diff(before), "");
      }
    }
  }
}

// What the scan's own descriptors of `path` allow, and whether another process could still lock
// the file exclusively; asked while the scan is under way.
std::string AccessAndLocks(const std::string& path) {
  std::string report;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    int flags = -1;
    while (info >> key) {
      if (key == "flags:") {
        info >> std::oct >> flags;
        break;
      }
    }
    report += (flags & O_ACCMODE) == O_RDONLY ? "read-only; " : "opened for writing; ";
  }
  // Whole-file locks of both kinds, from a description of our own: refused if the scan held any.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) report += "flock held; ";
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) report += "record lock held; ";
  ::close(fd);
  return report;
}

TEST(BadInputTest, TheScanOpensReadOnlyAndLocksNothing) {
  TempDir dir;
  const std::string path = dir.File("db");
  DatabaseBuilder(1024, 500).Write(path);
  for (const bool uncached : {true, false}) {
    const RunResult child = RunFunction(
        [&] {
          std::string seen;
          const std::string outcome = ScanOutcome(path, uncached, [&](int call) {
            if (call == 2) seen = AccessAndLocks(path);
          });
          return seen + outcome;
        },
        testing::TimeLimit(kCaseSeconds));
    EXPECT_EQ(child.out, "read-only; complete: total 500, header 1, free 498, pip 1")
        << child.Describe();
  }
}

TEST(BadInputTest, BlockDeviceIsSizedByTheDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
  TempDir dir;
  // 2 MiB: a whole number of the device's sectors. The device is attached read-only.
  const std::string image = dir.File("image");
  DatabaseBuilder(4096, 512).Types(2, 9, 7).Write(image);
  const RunResult attach = testing::Run("/sbin/losetup", {"--find", "--show", "--read-only", image},
                                        testing::TimeLimit(30));
  if (attach.timed_out || attach.exit_code != 0 || attach.out.empty()) {
    GTEST_SKIP() << "no loop device available: " << attach.Describe();
  }
  const std::string device = attach.out.substr(0, attach.out.find('\n'));
  for (const bool uncached : {true, false}) {
    const RunResult child = RunFunction([&] { return ScanOutcome(device, uncached); },
                                        testing::TimeLimit(kCaseSeconds));
    EXPECT_EQ(child.out, "complete: total 512, header 1, free 502, pip 1, index 8")
        << device << (uncached ? " uncached: " : " cached: ") << child.Describe();
  }
  testing::Run("/sbin/losetup", {"--detach", device}, testing::TimeLimit(30));
}

// The table above is only worth something if a hang or a crash in a case is caught.
TEST(BadInputTest, IsolationCatchesHangsAndCrashes) {
  const RunResult hang = RunFunction(
      [] {
        ::pause();
        return std::string();
      },
      testing::TimeLimit(0.5));
  EXPECT_TRUE(hang.timed_out);
  const RunResult crash =
      RunFunction([]() -> std::string { std::abort(); }, testing::TimeLimit(kCaseSeconds));
  EXPECT_FALSE(crash.timed_out);
  EXPECT_EQ(crash.signal, SIGABRT);
}

}  // namespace
}  // namespace pagelore
