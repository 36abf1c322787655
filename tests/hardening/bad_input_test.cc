// Bad input through the library: every file a user may point the scan at, however broken or
// strange, ends in a clear message and a defined status, never a crash or a hang, and the file
// is left exactly as it was. Each case runs in a child process under a time limit.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>

#include "census/page_file.h"
#include "census/scan.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"
#include "tests/hardening/isolation.h"

namespace pagelore {
namespace {

using testing::ChildOutcome;
using testing::DatabaseBuilder;
using testing::FileSnapshot;
using testing::Identity;
using testing::RecordingHost;
using testing::RunIsolated;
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

// Short names of the rows, in table order, for outcome lines.
std::string CountsLine(const RecordingHost& host) {
  static const std::pair<int32_t, const char*> kNames[] = {{pkTotal, "total"},
                                                           {pkHeader, "header"},
                                                           {pkWriteAheadLog, "wal"},
                                                           {pkGenerator, "gen"},
                                                           {pkUnused, "free"},
                                                           {pkBad, "bad"},
                                                           {pkPageInventory, "pip"},
                                                           {pkTransactionInventory, "tip"},
                                                           {pkPointer, "pointer"},
                                                           {pkData, "data"},
                                                           {pkIndexRoot, "index root"},
                                                           {pkIndex, "index"},
                                                           {pkBlob, "blob"}};
  std::string line;
  for (const auto& [kind, name] : kNames) {
    const int32_t count = host.Count(kind);
    if (count == 0 && kind != pkTotal) continue;
    if (!line.empty()) line += ", ";
    line += std::string(name) + " " + std::to_string(count);
  }
  return line;
}

// The outcome of one scan in one line: what the user would be told, and the counts.
std::string ScanOutcome(const std::string& path, bool uncached,
                        const std::function<void(int)>& during = nullptr) {
  HookHost host;
  host.on_messages = during;
  Census census;
  ScanResult result;
  try {
    result = census.ScanDatabase(path, Census::Options{uncached}, host);
  } catch (const OpenError& e) {
    return std::string("open error: ") + e.what();
  }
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
  }
  if (result.status == ScanStatus::kComplete) {
    for (const std::string& error : host.errors) {
      line += error == CorruptionReport() ? "; corruption report" : "; error: " + error;
    }
  }
  if (host.update_depth != 0) line += "; unbalanced table updates";
  return line;
}

std::string Bytes(const DatabaseBuilder& db) {
  const std::vector<uint8_t> bytes = db.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Raw 32-bit words of the standard's fully specified generator, so the bytes are the same
// everywhere.
std::string RandomBytes(uint32_t seed, size_t size) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 4) {
    const uint32_t word = generator();
    for (size_t k = 0; k < 4 && i + k < size; ++k)
      bytes[i + k] = static_cast<char>(word >> (8 * k));
  }
  return bytes;
}

std::string WriteTo(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.File(name);
  testing::WriteFile(path, bytes);
  return path;
}

std::string WriteTo(const TempDir& dir, const std::string& name, const DatabaseBuilder& db) {
  const std::string path = dir.File(name);
  db.Write(path);
  return path;
}

struct Case {
  const char* what;
  // Builds the fixture in the case's own directory; returns the path to scan.
  std::function<std::string(const TempDir&)> make;
  // The outcome line; "$PATH" stands for the absolute path scanned.
  std::string expected;
  // Runs while the scan lets messages through, with the path (the file changing under it).
  std::function<void(const std::string&, int)> during = nullptr;
  Identity identity = Identity::kSelf;
};

constexpr uint32_t kPerPip1024 = (1024 - 20) * 8;  // pages one 1024-byte inventory page covers
const std::string kRejected =
    "rejected: Maybe not a database, or corrupted database. "
    "Page size is invalid ";

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"0-byte file", [](const TempDir& d) { return WriteTo(d, "db", ""); }, kRejected + "(0)"},
      {"1-byte file", [](const TempDir& d) { return WriteTo(d, "db", "\x01"); }, kRejected + "(0)"},
      {"511-byte file with a sound header",
       [](const TempDir& d) {
         return WriteTo(d, "db", Bytes(DatabaseBuilder(1024, 1)).substr(0, 511));
       },
       "complete: total 0"},
      {"513-byte file with a sound header",
       [](const TempDir& d) {
         return WriteTo(d, "db", Bytes(DatabaseBuilder(1024, 1)).substr(0, 512) + "x");
       },
       "complete: total 0"},
      {"page size 0",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(1024, 4).StoredPageSize(0));
       },
       kRejected + "(0)"},
      {"negative page size",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(1024, 4).StoredPageSize(0xFC00));
       },
       kRejected + "(-1024)"},
      {"odd page size 3000",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(3000, 5).Types(2, 4, 5)); },
       "complete: total 5, header 1, pip 1, data 3"},
      {"page size 1024, ODS 8",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(1024, 4, 8, 0).Types(2, 3, 7));
       },
       "complete: total 4, header 1, pip 1, index 2"},
      {"page size 32768, ODS 11 (Firebird 2.5)",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(32768, 2, 0x800B, 2)); },
       kRejected + "(-32768)"},
      {"page size 32768, ODS 10",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(32768, 2, 10, 1)); },
       kRejected + "(-32768)"},
      {"page size 32768, ODS 12 (Firebird 3)",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(32768, 2, 0x800C, 0)); },
       kRejected + "(32768)"},
      {"page size 32768, ODS 13 (Firebird 4)",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(32768, 3, 0x800D, 0).Type(2, 5));
       },
       "complete: total 3, header 1, pip 1, data 1"},
      {"page size 64512, ODS 13",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(32768, 2, 0x800D, 0).StoredPageSize(0xFC00));
       },
       kRejected + "(64512)"},
      {"random bytes", [](const TempDir& d) { return WriteTo(d, "db", RandomBytes(1, 64 * 1024)); },
       kRejected + "(32511)"},
      {"sound header, random pages",
       [](const TempDir& d) {
         return WriteTo(d, "db", Bytes(DatabaseBuilder(1024, 1)) + RandomBytes(2, 63 * 1024));
       },
       // Page 1 is no inventory page: every page is in use, most of them of no known type.
       "complete: total 64, header 1, free 1, bad 60, pointer 1, blob 1; corruption report"},
      {"inventory claims every page free",
       [](const TempDir& d) {
         DatabaseBuilder db(1024, 10);
         db.Types(2, 9, 5);
         for (size_t at = db.BitmapOffset(); at < 1024; ++at) db.Byte(1, at, 0xFF);
         return WriteTo(d, "db", db);
       },
       // Page 0 is judged before the first bitmap is read.
       "complete: total 10, header 1, free 9"},
      {"inventory claims every page used",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(1024, 10).Types(2, 9, 5)); },
       "complete: total 10, header 1, pip 1, data 8"},
      {"inventory page out of place",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(1024, 10).Type(5, 2)); },
       "complete: total 10, header 1, free 7, bad 1, pip 1; corruption report"},
      {"inventory page duplicated",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(1024, 10).Type(2, 2)); },
       "complete: total 10, header 1, free 7, bad 1, pip 1; corruption report"},
      {"second inventory page one page late",
       [](const TempDir& d) {
         return WriteTo(
             d, "db",
             DatabaseBuilder(1024, kPerPip1024 + 8).Type(kPerPip1024 - 1, 0).Type(kPerPip1024, 2));
       },
       "complete: total 8040, header 1, free 8037, bad 1, pip 1; corruption report"},
      {"second inventory page repeated",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(1024, kPerPip1024 + 8).Type(kPerPip1024, 2));
       },
       "complete: total 8040, header 1, free 8036, bad 1, pip 2; corruption report"},
      {"more than 2^31 - 1 pages",
       [](const TempDir& d) {
         const std::string path = WriteTo(d, "db", DatabaseBuilder(1024, 2));
         // A sparse file of 2^31 pages: nothing beyond the header is ever read.
         if (::truncate(path.c_str(), off_t{1024} << 31) != 0) return std::string("-");
         return path;
       },
       "rejected: The database has 2147483648 pages; at most 2147483647 pages can be counted"},
      {"directory",
       [](const TempDir& d) {
         std::filesystem::create_directory(d.File("dir.fdb"));
         return d.File("dir.fdb");
       },
       "open error: Cannot open file \"$PATH\". Is a directory"},
      {"missing file", [](const TempDir& d) { return d.File("missing.fdb"); },
       "open error: Cannot open file \"$PATH\". No such file or directory"},
      {"file without read permission",
       [](const TempDir& d) {
         std::filesystem::permissions(d.path(), std::filesystem::perms::all);
         const std::string path = WriteTo(d, "db", DatabaseBuilder(1024, 3));
         ::chmod(path.c_str(), 0200);
         return path;
       },
       "open error: Cannot open file \"$PATH\". Permission denied", nullptr,
       Identity::kUnprivileged},
      {"FIFO without a writer",
       [](const TempDir& d) {
         ::mkfifo(d.File("fifo.fdb").c_str(), 0600);
         return d.File("fifo.fdb");
       },
       "open error: Cannot open file \"$PATH\". Not a regular file or block device"},
      {"/dev/zero", [](const TempDir&) { return std::string("/dev/zero"); },
       "open error: Cannot open file \"/dev/zero\". Not a regular file or block device"},
      {"UNIX socket",
       [](const TempDir& d) {
         const std::string path = d.File("socket.fdb");
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         ::close(fd);
         return path;
       },
       "open error: Cannot open file \"$PATH\". No such device or address"},
      {"path with blanks, quotes, non-ASCII and a leading dash",
       [](const TempDir& d) {
         std::filesystem::create_directory(d.File("-dir"));
         return WriteTo(d, "-dir/-my db 'it''s' \"q\" D\xC3\xA4t\xC3\xA4 \xE6\x95\xB0.fdb",
                        DatabaseBuilder(4096, 6).Type(2, 5));
       },
       "complete: total 6, header 1, free 3, pip 1, data 1"},
      {"missing path with blanks, quotes and non-ASCII",
       [](const TempDir& d) { return d.File("-my db \"q\" D\xC3\xA4t\xC3\xA4.fdb"); },
       "open error: Cannot open file \"$PATH\". No such file or directory"},
      {"file emptied before the first page",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(1024, 3000)); },
       "read failed: Read error at page 0: unexpected end of file; total 0",
       [](const std::string& path, int call) {
         if (call == 1) ::truncate(path.c_str(), 0);
       }},
      {"file shrinking in the middle of the scan",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(1024, 3000).Types(2, 2999, 5));
       },
       "read failed: Read error at page 1500: unexpected end of file; total 1500, header 1, "
       "pip 1, data 1498",
       [](const std::string& path, int call) {
         if (call == 1) ::truncate(path.c_str(), 1024 * 1500 + 10);
       }},
      {"file growing during the scan",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(1024, 3000).Types(2, 2999, 5));
       },
       // Only the pages there at the start are counted.
       "complete: total 3000, header 1, pip 1, data 2998",
       [](const std::string& path, int call) {
         if (call == 2) ::truncate(path.c_str(), 1024 * 9000);
       }},
  };
  return cases;
}

TEST(BadInputTest, EveryCaseEndsInItsMessageAndLeavesTheFileAlone) {
  std::string why_not_unprivileged;
  const bool unprivileged = testing::CanRunUnprivileged(&why_not_unprivileged);
  for (const Case& c : Cases()) {
    if (c.identity == Identity::kUnprivileged && !unprivileged) {
      std::cout << "[  SKIPPED ] " << c.what << ": " << why_not_unprivileged << "\n";
      continue;
    }
    for (const bool uncached : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (uncached ? ", uncached" : ", cached"));
      TempDir dir;
      const std::string path = c.make(dir);
      ASSERT_NE(path, "-") << "fixture could not be made";
      const FileSnapshot before = FileSnapshot::Take(path);

      const auto during = c.during;
      const ChildOutcome child = RunIsolated(
          [&] {
            return ScanOutcome(path, uncached, [&](int call) {
              if (during) during(path, call);
            });
          },
          kCaseSeconds, c.identity);
      ASSERT_TRUE(child.finished && child.signal == 0 && child.exit_status == 0)
          << child.Describe();

      std::string expected = c.expected;
      const size_t at = expected.find("$PATH");
      if (at != std::string::npos) expected.replace(at, 5, path);
      EXPECT_EQ(child.output, expected);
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
  const std::string path = WriteTo(dir, "db", DatabaseBuilder(1024, 500));
  for (const bool uncached : {true, false}) {
    const ChildOutcome child = RunIsolated(
        [&] {
          std::string seen;
          const std::string outcome = ScanOutcome(path, uncached, [&](int call) {
            if (call == 2) seen = AccessAndLocks(path);
          });
          return seen + outcome;
        },
        kCaseSeconds);
    EXPECT_EQ(child.output, "read-only; complete: total 500, header 1, free 498, pip 1")
        << child.Describe();
  }
}

TEST(BadInputTest, BlockDeviceIsSizedByTheDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
  TempDir dir;
  // 2 MiB: a whole number of the device's sectors. The device is attached read-only.
  const std::string image = WriteTo(dir, "image", DatabaseBuilder(4096, 512).Types(2, 9, 7));
  const ChildOutcome attach =
      testing::RunProgram({"/sbin/losetup", "--find", "--show", "--read-only", image}, 30);
  if (!attach.finished || attach.exit_status != 0 || attach.output.empty()) {
    GTEST_SKIP() << "no loop device available: " << attach.Describe();
  }
  const std::string device = attach.output.substr(0, attach.output.find('\n'));
  for (const bool uncached : {true, false}) {
    const ChildOutcome child =
        RunIsolated([&] { return ScanOutcome(device, uncached); }, kCaseSeconds);
    EXPECT_EQ(child.output, "complete: total 512, header 1, free 502, pip 1, index 8")
        << device << (uncached ? " uncached: " : " cached: ") << child.Describe();
  }
  testing::RunProgram({"/sbin/losetup", "--detach", device}, 30);
}

// The table above is only worth something if a hang or a crash in a case is caught.
TEST(BadInputTest, IsolationCatchesHangsAndCrashes) {
  const ChildOutcome hang = RunIsolated(
      [] {
        ::pause();
        return std::string();
      },
      0.5);
  EXPECT_FALSE(hang.finished);
  const ChildOutcome crash = RunIsolated([]() -> std::string { std::abort(); }, kCaseSeconds);
  EXPECT_TRUE(crash.finished);
  EXPECT_EQ(crash.signal, SIGABRT);
}

}  // namespace
}  // namespace pagelore
