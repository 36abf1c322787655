/*
 * Builds the table of broken, odd and changing files the scan is run against, and the text helpers
 * that phrase and complete the expected outcomes. A test walks BadInputs(), calls a case's make
 * with a fresh folder, scans the returned path and compares the result with expected once WithPath
 * has put in the real path. Many fixtures start as a DatabaseBuilder image that is cut, extended
 * or given a misplaced page type; others are file system objects such as links, FIFOs and sockets.
 * A few cases carry a during hook that resizes the file under the scan, so their outcome depends
 * on which call it acts on.
 */
#include "tests/hardening/bad_inputs.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>

namespace pagelore::testing {

namespace {

// Gives the file image in memory, so that a case can cut it short or append to it before anything
// is written. The iterator range keeps zero bytes.
std::string Bytes(const DatabaseBuilder& db) {
  const std::vector<uint8_t> bytes = db.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Raw 32-bit words of the standard's fully specified generator, so the bytes are the same
// everywhere.
std::string RandomBytes(uint32_t seed, size_t size) {
  // Words are split by shifts, lowest byte first, so the machine's byte order has no effect. The
  // page size and counts expected of the random cases hold only for their seeds and sizes; change
  // either and they must be worked out again.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 4) {
    const uint32_t word = generator();
    // A size that is not a multiple of 4 takes only the bytes it needs from the last word.
    for (size_t k = 0; k < 4 && i + k < size; ++k)
      bytes[i + k] = static_cast<char>(word >> (8 * k));
  }
  return bytes;
}

// A literal passed as bytes ends at its first zero byte, so contents with zeros must come as a
// std::string of known length, as Bytes and RandomBytes give.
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

// 1004 * 8 = 8032, so the first inventory page covers pages 0 to 8031, and the second belongs at
// page 8031, the last of that range.
constexpr uint32_t kPerPip1024 = (1024 - 20) * 8;  // pages one 1024-byte inventory page covers
// The page size cases append the size in brackets, as the scan understood it.
const std::string kRejected =
    "rejected: Maybe not a database, or corrupted database. "
    "Page size is invalid ";

}  // namespace

// Built on the first call and kept for the rest of the process, so references into it stay valid.
// Initialisers are positional: a case that sets identity but has no hook must pass nullptr for
// during.
const std::vector<BadInput>& BadInputs() {
  static const std::vector<BadInput> cases = {
      {"0-byte file", [](const TempDir& d) { return WriteTo(d, "db", ""); }, kRejected + "(0)"},
      {"1-byte file", [](const TempDir& d) { return WriteTo(d, "db", "\x01"); }, kRejected + "(0)"},
      {"511-byte file with a sound header",
       [](const TempDir& d) {
         // The header is readable, but 511 bytes hold no whole 1024-byte page, so the scan
         // completes with nothing counted instead of rejecting the file.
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
         // 0xFC00 is 64512, or 64512 - 65536 = -1024 as a signed 16-bit value. The ODS 13 case
         // below stores the same bits and expects 64512 in the message.
         return WriteTo(d, "db", DatabaseBuilder(1024, 4).StoredPageSize(0xFC00));
       },
       kRejected + "(-1024)"},
      {"odd page size 3000",
       [](const TempDir& d) { return WriteTo(d, "db", DatabaseBuilder(3000, 5).Types(2, 4, 5)); },
       "complete: total 5, header 1, pip 1, data 3"},
      {"page size 1024, ODS 8",
       [](const TempDir& d) {
         // The third argument is the ODS. Types(2, 3, 7) covers pages 2 to 3 inclusive, hence two
         // index pages.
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
         // 0x800D is 13 with the top bit set. This is the one case where 32768 is accepted: under
         // 0x800C it is read as positive but still rejected, and under 10 and 0x800B it is
         // reported as -32768.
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
         // One header page and 63 random pages: 1 + 1 + 60 + 1 + 1 = 64.
         return WriteTo(d, "db", Bytes(DatabaseBuilder(1024, 1)) + RandomBytes(2, 63 * 1024));
       },
       // Page 1 is no inventory page: every page is in use, most of them of no known type.
       "complete: total 64, header 1, free 1, bad 60, pointer 1, blob 1; corruption report"},
      {"inventory claims every page free",
       [](const TempDir& d) {
         // A set bit means free, so filling the bitmap with 0xFF overrules the type of pages 2 to
         // 9 and even the inventory page itself: 10 pages less the header leave 9 free.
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
         // Clears the type of page 8031, where the second inventory page belongs, and gives it to
         // page 8032. Only page 1 then counts as an inventory page: 1 + 8037 + 1 + 1 = 8040.
         return WriteTo(
             d, "db",
             DatabaseBuilder(1024, kPerPip1024 + 8).Type(kPerPip1024 - 1, 0).Type(kPerPip1024, 2));
       },
       "complete: total 8040, header 1, free 8037, bad 1, pip 1; corruption report"},
      {"second inventory page repeated",
       [](const TempDir& d) {
         // Page 8031 stays the second inventory page and page 8032 claims to be one too, so pip is
         // 2 and the extra one is bad.
         return WriteTo(d, "db", DatabaseBuilder(1024, kPerPip1024 + 8).Type(kPerPip1024, 2));
       },
       "complete: total 8040, header 1, free 8036, bad 1, pip 2; corruption report"},
      {"more than 2^31 - 1 pages",
       [](const TempDir& d) {
         // Only two pages are written; truncate then extends the file to 1024 * 2^31 = 2^41 bytes.
         // The shift is made in off_t because the result does not fit an int. 2^31 is one more
         // than an int32_t count can hold.
         const std::string path = WriteTo(d, "db", DatabaseBuilder(1024, 2));
         // A sparse file of 2^31 pages: nothing beyond the header is ever read.
         if (::truncate(path.c_str(), off_t{1024} << 31) != 0) return kFixtureUnsupported;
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
         // Opens the folder to uid 65534, so that the refusal comes from the file's own mode. Root
         // is not bound by that mode, hence kUnprivileged; for an ordinary user, 0200 denies
         // reading to the owner as well.
         std::filesystem::permissions(d.path(), std::filesystem::perms::all);
         const std::string path = WriteTo(d, "db", DatabaseBuilder(1024, 3));
         ::chmod(path.c_str(), 0200);
         return path;
       },
       "open error: Cannot open file \"$PATH\". Permission denied", nullptr,
       Identity::kUnprivileged},
      {"empty path", [](const TempDir&) { return std::string(); },
       "open error: Cannot open file \"\". No such file or directory"},
      {"symbolic link loop",
       [](const TempDir& d) {
         // The relative target is resolved in the link's own folder, so the link names itself.
         std::filesystem::create_symlink("loop.fdb", d.File("loop.fdb"));
         return d.File("loop.fdb");
       },
       "open error: Cannot open file \"$PATH\". Too many levels of symbolic links"},
      {"name longer than the system allows",
       [](const TempDir& d) { return d.File(std::string(300, 'n')); },
       "open error: Cannot open file \"$PATH\". File name too long"},
      {"file whose reads fail (/proc/self/mem)",
       [](const TempDir&) { return std::string("/proc/self/mem"); },
       "read failed: Read error at page 0: Input/output error; total 0"},
      {"FIFO without a writer",
       [](const TempDir& d) {
         ::mkfifo(d.File("fifo.fdb").c_str(), 0600);
         // An ordinary blocking open for reading waits until a writer appears, and none does here,
         // so the case also checks that the scan does not wait.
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
         // copy adds no terminator; the zeroed address and the - 1 leave one in place.
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         ::close(fd);
         // The socket file made by bind stays on disk after the descriptor is closed.
         return path;
       },
       "open error: Cannot open file \"$PATH\". No such device or address"},
      {"path with blanks, quotes, non-ASCII and a leading dash",
       [](const TempDir& d) {
         // The folder name starts with a dash so that the path relative to the case's folder,
         // which the executable test passes as argument, does too.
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
         // By call 1 the size has already been taken, so the outcome is a read error and not the
         // rejection that a file empty from the start gets.
         if (call == 1) ::truncate(path.c_str(), 0);
       }},
      {"file shrinking in the middle of the scan",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(1024, 3000).Types(2, 2999, 5));
       },
       "read failed: Read error at page 1500: unexpected end of file; total 1500, header 1, "
       "pip 1, data 1498",
       [](const std::string& path, int call) {
         // Leaves pages 0 to 1499 whole and 10 bytes of page 1500, which therefore comes up short.
         // The pages before it stay counted: 1 + 1 + 1498 = 1500.
         if (call == 1) ::truncate(path.c_str(), 1024 * 1500 + 10);
       }},
      {"file growing during the scan",
       [](const TempDir& d) {
         return WriteTo(d, "db", DatabaseBuilder(1024, 3000).Types(2, 2999, 5));
       },
       // Only the pages there at the start are counted.
       "complete: total 3000, header 1, pip 1, data 2998",
       [](const std::string& path, int call) {
         // Call 2 is the first tick, with the scan already under way; the 6000 added pages must
         // not show in the total.
         if (call == 2) ::truncate(path.c_str(), 1024 * 9000);
       }},
  };
  return cases;
}

// Each row needs a name here: if kRowCount grows without one, the missing entry is a null pointer,
// from which no std::string may be made.
std::string CountsLine(const std::array<int32_t, kRowCount>& counts) {
  // Short names of the rows, in table order.
  static const char* const kNames[kRowCount] = {"total",      "header", "wal", "gen",     "free",
                                                "bad",        "pip",    "tip", "pointer", "data",
                                                "index root", "index",  "blob"};
  std::string line;
  for (size_t i = 0; i < kRowCount; ++i) {
    // Row 0, the total, is printed even when 0, so the line is never empty. Counts of 5, 1, 1 and
    // 3 in rows 0, 1, 6 and 9 give "total 5, header 1, pip 1, data 3".
    if (counts[i] == 0 && i != 0) continue;
    if (!line.empty()) line += ", ";
    line += std::string(kNames[i]) + " " + std::to_string(counts[i]);
  }
  return line;
}

std::string WithPath(std::string expected, const std::string& path) {
  const size_t at = expected.find("$PATH");
  // 5 is the length of "$PATH". Only the first occurrence is replaced, and an outcome without one
  // comes back unchanged.
  if (at != std::string::npos) expected.replace(at, 5, path);
  return expected;
}

}  // namespace pagelore::testing
