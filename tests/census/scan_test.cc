#include "census/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "census/page_file.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::RecordingHost;
using testing::ScanResult;
using testing::TempDir;

// Scans `builder`'s file with cached reads (tmpfs refuses direct ones anyway).
ScanResult Scan(const DatabaseBuilder& builder, RecordingHost& host, Census& census,
                bool uncached = false) {
  TempDir dir;
  const std::string path = dir.File("db.fdb");
  builder.Write(path);
  return host.RunScan(census, path, Census::Options{uncached});
}

ScanResult Scan(const DatabaseBuilder& builder, RecordingHost& host) {
  Census census;
  return Scan(builder, host, census);
}

TEST(ScanTest, CountsEveryPageIntoOneRow) {
  // 40 pages of 1024 bytes: header, inventory page, then one of each kind.
  DatabaseBuilder db(1024, 40);
  db.Type(2, 3).Type(3, 4).Types(4, 8, 5).Type(9, 6).Types(10, 11, 7).Type(12, 8).Type(13, 9);
  db.Type(14, 10).Type(15, 11).Type(16, 12).Type(17, 13).Type(18, 200).Type(19, 255);
  db.Type(20, 0);           // in use with type 0: the free row
  db.Type(21, 5).Free(21);  // free whatever the type byte says
  db.FreeRange(30, 39);
  RecordingHost host;
  const ScanResult r = Scan(db, host);

  EXPECT_EQ(r.status, ScanStatus::kComplete);
  EXPECT_EQ(r.page_count, 40u);
  EXPECT_EQ(host.Count(pkTotal), 40);
  EXPECT_EQ(host.Count(pkHeader), 1);
  EXPECT_EQ(host.Count(pkPageInventory), 1);
  EXPECT_EQ(host.Count(pkTransactionInventory), 1);
  EXPECT_EQ(host.Count(pkPointer), 1);
  EXPECT_EQ(host.Count(pkData), 5);
  EXPECT_EQ(host.Count(pkIndexRoot), 1);
  EXPECT_EQ(host.Count(pkIndex), 2);
  EXPECT_EQ(host.Count(pkBlob), 3);  // 8, 11 and 12
  EXPECT_EQ(host.Count(pkGenerator), 1);
  EXPECT_EQ(host.Count(pkWriteAheadLog), 1);
  EXPECT_EQ(host.Count(pkBad), 3);  // 13, 200, 255
  // Pages 20 to 29 are type 0 and in use, 21 is free, 30 to 39 free.
  EXPECT_EQ(host.Count(pkUnused), 20);
  EXPECT_TRUE(r.corrupted);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0],
            "Database is corrupted and need emergency repair - try to use gfix. \r\n"
            "If gfix will not help, ask for Vorlane Database Repair Tools or Services at \r\n"
            "www.vorlane.example .");
  EXPECT_EQ(host.size_line, "Page size: 1024. Database size:     0.04 mb");
  EXPECT_EQ(host.format_line, "Database format: ODS 10.1, Firebird 1.5.x");
  EXPECT_EQ(host.progress_max, 40u);
}

TEST(ScanTest, InventoryPagesCountOnlyAtTheirPlaces) {
  // With 1024-byte pages one inventory page covers 8032 pages; the second lies at 8031.
  constexpr uint32_t kPerPip = (1024 - 20) * 8;
  struct Case {
    const char* what;
    uint32_t extra_pip;  // a further type-2 page, or 0
    bool extra_free;
    int32_t inventory, bad, unused;
  };
  const Case kCases[] = {
      {"second at its place", 0, false, 2, 0, kPerPip + 10 - 4},
      {"one too early", kPerPip - 2, false, 2, 1, kPerPip + 10 - 5},
      {"misplaced but free", 100, true, 2, 0, kPerPip + 10 - 4},
  };
  for (const Case& c : kCases) {
    DatabaseBuilder db(1024, kPerPip + 10);
    ASSERT_EQ(db.InventoryPages(), (std::vector<uint32_t>{1, kPerPip - 1}));
    db.Type(2, 5).Free(kPerPip + 5);  // a bit in the second bitmap
    if (c.extra_pip != 0) db.Type(c.extra_pip, 2).Free(c.extra_pip, c.extra_free);
    RecordingHost host;
    Scan(db, host);
    EXPECT_EQ(host.Count(pkPageInventory), c.inventory) << c.what;
    EXPECT_EQ(host.Count(pkBad), c.bad) << c.what;
    EXPECT_EQ(host.Count(pkUnused), c.unused) << c.what;
    EXPECT_EQ(host.Count(pkData), 1) << c.what;
  }
}

TEST(ScanTest, WithoutAnInventoryAtPageOneEveryPageIsInUse) {
  DatabaseBuilder db(2048, 10);
  db.Type(1, 5).Type(4, 2).Free(5).Byte(1, 20, 0xFF);
  RecordingHost host;
  Scan(db, host);
  EXPECT_EQ(host.Count(pkPageInventory), 0);
  EXPECT_EQ(host.Count(pkBad), 1);   // the type-2 page at 4
  EXPECT_EQ(host.Count(pkData), 1);  // page 1 itself
  EXPECT_EQ(host.Count(pkUnused), 7);
}

TEST(ScanTest, FileShapes) {
  struct Case {
    const char* what;
    uint32_t pages;
    size_t trailing;
    uint32_t counted;
  };
  const Case kCases[] = {
      {"smaller than one page", 0, 600, 0},
      {"trailing partial page not read", 5, 1000, 5},
      {"exact pages", 5, 0, 5},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    const std::string path = dir.File("db");
    if (c.pages == 0) {
      // A header alone: a valid page size in a file shorter than a page.
      DatabaseBuilder one(1024, 1);
      auto bytes = one.Bytes();
      bytes.resize(c.trailing);
      testing::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    } else {
      DatabaseBuilder(1024, c.pages).TrailingBytes(c.trailing).Write(path);
    }
    RecordingHost host;
    Census census;
    const ScanResult r = host.RunScan(census, path, {false});
    EXPECT_EQ(r.status, ScanStatus::kComplete) << c.what;
    EXPECT_EQ(host.Count(pkTotal), static_cast<int32_t>(c.counted)) << c.what;
    EXPECT_TRUE(host.errors.empty()) << c.what;
  }
}

TEST(ScanTest, RejectedPageSizeKeepsThePreviousCounts) {
  Census census;
  RecordingHost host;
  Scan(DatabaseBuilder(1024, 7), host, census);
  ASSERT_EQ(host.Count(pkTotal), 7);
  const std::string format_line = host.format_line;

  const ScanResult r = Scan(DatabaseBuilder(1024, 3).StoredPageSize(0x8000), host, census);
  EXPECT_EQ(r.status, ScanStatus::kRejected);
  EXPECT_EQ(host.Count(pkTotal), 7);
  EXPECT_EQ(host.format_line, format_line);
  EXPECT_EQ(host.size_line, "Page size: -32768. Database size:     0.00 mb");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0],
            "Maybe not a database, or corrupted database. Page size is invalid (-32768)");
  EXPECT_EQ(census.page_size(), -32768);  // the megabytes now use the rejected size
}

TEST(ScanTest, ShortFileIsJudgedByItsOwnBytes) {
  // After a sound database, an empty file must not borrow its header.
  Census census;
  RecordingHost host;
  Scan(DatabaseBuilder(4096, 3), host, census);
  TempDir dir;
  testing::WriteFile(dir.File("empty"), "");
  const ScanResult r = host.RunScan(census, dir.File("empty"), {false});
  EXPECT_EQ(r.status, ScanStatus::kRejected);
  EXPECT_EQ(host.errors.back(),
            "Maybe not a database, or corrupted database. Page size is invalid (0)");
}

TEST(ScanTest, ProgressStepDependsOnFileSize) {
  // Sparse files just at and just over 2,500,000,000 bytes.
  struct Case {
    uint64_t bytes;
    size_t ticks;
  };
  constexpr uint32_t kPages = 2'500'000'000 / 16384;  // 152587 pages, 14,592 bytes left over
  const Case kCases[] = {{kLargeFileBytes, (kPages + 99) / 100},
                         {kLargeFileBytes + 1, (kPages + 999) / 1000}};
  for (const Case& c : kCases) {
    DatabaseBuilder db(16384, kPages);
    db.TrailingBytes(static_cast<size_t>(c.bytes - uint64_t{kPages} * 16384));
    RecordingHost host;
    Scan(db, host);
    EXPECT_EQ(host.ticks.size(), c.ticks) << c.bytes;
    EXPECT_EQ(host.ticks.front(), 0u);
    EXPECT_EQ(host.Count(pkTotal), static_cast<int32_t>(kPages));
  }
}

TEST(ScanTest, CancelStopsAtTheNextTick) {
  DatabaseBuilder db(1024, 1000);
  db.Types(500, 999, 200);  // bad pages after the cancel point: no end report
  RecordingHost host;
  host.cancel_at_tick = 3;  // ticks at 0, 100, 200 pass; the flag is seen at 200
  const ScanResult r = Scan(db, host);
  EXPECT_EQ(r.status, ScanStatus::kCancelled);
  EXPECT_EQ(host.Count(pkTotal), 201);
  EXPECT_EQ(host.progress_position, 200u);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(host.totals_at_ticks, (std::vector<int32_t>{1, 101, 201}));
}

TEST(ScanTest, TicksComeEveryStepWithTheCountsUpToThem) {
  struct Case {
    uint32_t pages;
    std::vector<uint32_t> ticks;
  };
  // The last page may be a tick's own.
  const Case kCases[] = {{250, {0, 100, 200}}, {201, {0, 100, 200}}, {1, {0}}};
  for (const Case& c : kCases) {
    RecordingHost host;
    Scan(DatabaseBuilder(1024, c.pages), host);
    EXPECT_EQ(host.ticks, c.ticks) << c.pages;
    std::vector<int32_t> totals;
    for (uint32_t tick : c.ticks) totals.push_back(static_cast<int32_t>(tick) + 1);
    EXPECT_EQ(host.totals_at_ticks, totals) << c.pages;
    EXPECT_EQ(host.messages_processed, static_cast<int>(c.ticks.size()) + 1) << c.pages;
    EXPECT_EQ(host.Count(pkTotal), static_cast<int32_t>(c.pages)) << c.pages;
  }
}

TEST(ScanTest, ReadErrorStopsTheScan) {
  // The file shrinks under the scan: a page it counted on is gone.
  class ShrinkingHost : public RecordingHost {
   public:
    std::string path;
    void ProcessMessages() override {
      RecordingHost::ProcessMessages();
      if (messages_processed == 1) ::truncate(path.c_str(), 1024 * 150 + 10);
    }
  };
  TempDir dir;
  ShrinkingHost host;
  host.path = dir.File("db");
  DatabaseBuilder(1024, 5000).Write(host.path);
  Census census;
  const ScanResult r = host.RunScan(census, host.path, {false});
  EXPECT_EQ(r.status, ScanStatus::kReadFailed);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "Read error at page 150: unexpected end of file");
  EXPECT_EQ(host.Count(pkTotal), 150);
}

// Whether this process holds `path` open.
bool HeldOpen(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
  }
  return false;
}

TEST(ScanTest, TheFileIsClosedWheneverTheScanStopsReading) {
  // A caller shows what happened once the status leaves kReading: a message box left open
  // must never hold the database.
  struct Case {
    const char* what;
    DatabaseBuilder db;
    uint32_t cancel_after;  // pages; 0 for none
    ScanStatus status;
  };
  const Case kCases[] = {
      {"a scan with a bad page", DatabaseBuilder(1024, 150).Type(7, 99), 0, ScanStatus::kComplete},
      {"a rejected page size", DatabaseBuilder(1024, 2).StoredPageSize(512), 0,
       ScanStatus::kRejected},
      {"a cancel", DatabaseBuilder(1024, 150), 101, ScanStatus::kCancelled},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    const std::string path = dir.File("db");
    c.db.Write(path);
    Census census;
    ScanStatus status = census.Open(path, {false});
    while (status == ScanStatus::kReading) {
      EXPECT_TRUE(HeldOpen(path)) << c.what;
      status = census.Step(100);
      if (c.cancel_after != 0 && census.pages_read() >= c.cancel_after) {
        census.Cancel();
        status = census.status();
      }
    }
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_FALSE(HeldOpen(path)) << c.what;
  }
  // And a read error: the file shrinks under the scan.
  TempDir dir;
  const std::string path = dir.File("db");
  DatabaseBuilder(1024, 5000).Write(path);
  Census census;
  ASSERT_EQ(census.Open(path, {false}), ScanStatus::kReading);
  ASSERT_EQ(::truncate(path.c_str(), 1024 * 150 + 10), 0);
  EXPECT_EQ(census.Step(5000), ScanStatus::kReadFailed);
  EXPECT_EQ(census.pages_read(), 150u);
  EXPECT_EQ(census.error().page, 150u);
  EXPECT_FALSE(HeldOpen(path));
}

TEST(ScanTest, NothingIsCountedAfterARejection) {
  Census census;
  RecordingHost host;
  Scan(DatabaseBuilder(1024, 9).Types(2, 8, 5), host, census);
  const PageMap& map = census.page_map();
  ASSERT_EQ(map.page_count(), 9u);
  for (uint16_t pattern : {uint16_t{10}, uint16_t{0x800E}}) {
    // 512 is too small for every family.
    const ScanResult r = Scan(DatabaseBuilder(1024, 30, pattern).StoredPageSize(512), host, census);
    EXPECT_EQ(r.status, ScanStatus::kRejected);
    EXPECT_EQ(census.Step(1000), ScanStatus::kRejected);
    EXPECT_EQ(census.page_map().page_count(), 9u);
    EXPECT_EQ(census.row_count(host.table.Rows().in_use[5]), 7u);
    EXPECT_EQ(host.Count(pkTotal), 9);
    EXPECT_EQ(host.ticks.size(), 1u);
  }
}

// Records what a consumer is handed.
class RecordingConsumer : public PageConsumer {
 public:
  void Begin(const ScanFormat& format) override {
    ++begun;
    page_count = format.page_count;
    page_size = format.page_size;
    family = format.layout->family;
  }
  void Page(uint32_t number, const uint8_t* page, bool free) override {
    numbers.push_back(number);
    types.push_back(page[0]);
    if (free) free_pages.push_back(number);
  }
  void End(bool complete) override { ended.push_back(complete); }

  int begun = 0;
  uint32_t page_count = 0;
  uint32_t page_size = 0;
  ods::OdsFamily family = ods::OdsFamily::kOds8To11;
  std::vector<uint32_t> numbers, free_pages;
  std::vector<uint8_t> types;
  std::vector<bool> ended;
};

TEST(ScanTest, ConsumersSeeEveryPageInOrderWithItsFreeBit) {
  DatabaseBuilder db(4096, 300, 0x800C);
  db.Types(2, 299, 5).Type(7, 2).FreeRange(250, 259).Free(7);
  TempDir dir;
  const std::string path = dir.File("db");
  db.Write(path);
  RecordingConsumer first, second;
  Census census;
  census.AddConsumer(&first);
  census.AddConsumer(&second);
  RecordingHost host;
  const ScanResult r = host.RunScan(census, path, {false});
  ASSERT_EQ(r.status, ScanStatus::kComplete);
  std::vector<uint32_t> all(300);
  for (uint32_t i = 0; i < 300; ++i) all[i] = i;
  std::vector<uint32_t> free = {7};
  for (uint32_t i = 250; i < 260; ++i) free.push_back(i);
  for (const RecordingConsumer* c : {&first, &second}) {
    EXPECT_EQ(c->begun, 1);
    EXPECT_EQ(c->page_count, 300u);
    EXPECT_EQ(c->page_size, 4096u);
    EXPECT_EQ(c->family, ods::OdsFamily::kOds12);
    EXPECT_EQ(c->numbers, all);
    EXPECT_EQ(c->types[1], 2);  // the inventory page
    EXPECT_EQ(c->types[7], 2);  // one out of place comes as it is
    EXPECT_EQ(c->free_pages, free);
    EXPECT_EQ(c->ended, std::vector<bool>{true});
  }
  // The counts are the same as without consumers.
  RecordingHost plain;
  Census alone;
  plain.RunScan(alone, path, {false});
  for (size_t i = 0; i < kRowCount; ++i)
    EXPECT_EQ(plain.table.row(i).Count, host.table.row(i).Count);

  // A cancelled scan ends its consumers incomplete; a rejected one never begins them.
  RecordingConsumer cancelled;
  Census stopped;
  stopped.AddConsumer(&cancelled);
  RecordingHost canceller;
  canceller.cancel_at_tick = 2;
  EXPECT_EQ(canceller.RunScan(stopped, path, {false}).status, ScanStatus::kCancelled);
  EXPECT_EQ(cancelled.numbers.size(), 101u);
  EXPECT_EQ(cancelled.ended, std::vector<bool>{false});
  DatabaseBuilder(1024, 3).StoredPageSize(512).Write(path);
  RecordingConsumer rejected;
  Census refusing;
  refusing.AddConsumer(&rejected);
  EXPECT_EQ(refusing.Open(path, {false}), ScanStatus::kRejected);
  EXPECT_EQ(rejected.begun, 0);
  EXPECT_TRUE(rejected.ended.empty());
}

TEST(ScanTest, OpenErrorNamesTheAbsolutePath) {
  TempDir dir;
  RecordingHost host;
  Census census;
  const ScanResult r = host.RunScan(census, dir.File("missing.fdb"), {true});
  EXPECT_EQ(r.status, ScanStatus::kOpenFailed);
  EXPECT_EQ(census.error().what, ScanError::What::kOpen);
  EXPECT_EQ(census.error().file, dir.File("missing.fdb"));
  EXPECT_EQ(census.error().reason, "No such file or directory");
  EXPECT_EQ(r.error,
            "Cannot open file \"" + dir.File("missing.fdb") + "\". No such file or directory");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(AbsolutePath("a/../b.fdb").front(), '/');
}

TEST(ScanTest, UncachedAndCachedReadsAgree) {
  // Page size 3000 straddles the read blocks; the counts must not depend on the read path.
  DatabaseBuilder db(3000, 2000);
  db.Types(2, 1999, 7).FreeRange(1500, 1999).Type(1234, 99);
  TempDir dir;
  // Prefer a real disk for O_DIRECT; the build tree is one.
  const std::string path = "pagelore-uncached-test.fdb";
  db.Write(path);
  int32_t counts[2][kRowCount];
  for (int uncached = 0; uncached < 2; ++uncached) {
    RecordingHost host;
    Census census;
    host.RunScan(census, path, {uncached == 1});
    for (size_t i = 0; i < kRowCount; ++i) counts[uncached][i] = host.table.row(i).Count;
    EXPECT_EQ(host.Count(pkIndex), 1497);
    EXPECT_EQ(host.Count(pkBad), 1);
    EXPECT_EQ(host.Count(pkUnused), 500);
  }
  ::unlink(path.c_str());
  EXPECT_TRUE(std::equal(std::begin(counts[0]), std::end(counts[0]), std::begin(counts[1])));
}

TEST(ScanTest, PagesAcrossReadBlocksCountTheSameInBothModes) {
  // The file is read in 2 MiB blocks; these page sizes do not divide that, so pages straddle
  // block boundaries. With Firebird 3's layout and 1159-byte pages the second inventory page
  // (page 9047) straddles one as well: 259 bytes of its bitmap lie before the boundary, and the
  // free pages 11130 and 11150 are marked in the part after it.
  struct Case {
    int32_t page_size;
    uint16_t ods;
    uint32_t pages;
    std::vector<uint32_t> free;
  };
  const Case kCases[] = {
      {1159, 0x800C, 11184, {9100, 9101, 11130, 11150}},
      {3001, 10, 1500, {2, 700, 701, 1499}},
      {16383, 10, 200, {64, 65, 199}},
      {1025, 0x800B, 5000, {1023, 1024, 4999}},
  };
  const std::string path = "pagelore-blocks-test.fdb";  // the build tree: O_DIRECT needs a disk
  for (const Case& c : kCases) {
    DatabaseBuilder db(c.page_size, c.pages, c.ods);
    const std::vector<uint32_t> pips = db.InventoryPages();
    std::map<int32_t, int32_t> expected;
    for (uint32_t i = 0; i < c.pages; ++i) {
      const bool pip = std::find(pips.begin(), pips.end(), i) != pips.end();
      uint8_t type = i == 0 ? 1 : pip ? 2 : (i % 5 == 0 ? 7 : i % 11 == 0 ? 12 : 5);
      if (i != 0 && !pip) db.Type(i, type);
      if (type == 12) type = 8;
      const bool free = std::find(c.free.begin(), c.free.end(), i) != c.free.end();
      ++expected[free ? int32_t{pkUnused} : type];
    }
    for (uint32_t page : c.free) db.Free(page);
    db.Write(path);
    for (bool uncached : {false, true}) {
      RecordingHost host;
      Census census;
      const ScanResult r = host.RunScan(census, path, {uncached});
      const std::string what = std::to_string(c.page_size) + (uncached ? " uncached" : " cached");
      EXPECT_EQ(r.status, ScanStatus::kComplete) << what;
      EXPECT_EQ(host.Count(pkTotal), static_cast<int32_t>(c.pages)) << what;
      for (const auto& [kind, count] : expected)
        EXPECT_EQ(host.Count(kind), count) << what << " " << kind;
      EXPECT_EQ(host.Count(pkBad), 0) << what;
    }
  }
  ::unlink(path.c_str());
}

// A two-file Firebird 3 database of 1024-byte pages: the first file's header names the second
// and its own last page (clumplets from offset 132: 2 file name, 3 last page), the second starts
// with a header page of its own carrying its sequence (offset 40) and first page (offset 12).
struct TwoFiles {
  DatabaseBuilder first{1024, 8, 0x800C, 0};
  DatabaseBuilder second{1024, 4, 0x800C, 0};

  TwoFiles(const std::string& name, uint32_t last_page, uint32_t second_starts_at) {
    std::vector<uint8_t> clumplets = {2, static_cast<uint8_t>(name.size())};
    clumplets.insert(clumplets.end(), name.begin(), name.end());
    clumplets.insert(clumplets.end(), {3, 4});
    for (int i = 0; i < 4; ++i) clumplets.push_back(static_cast<uint8_t>(last_page >> (8 * i)));
    for (size_t i = 0; i < clumplets.size(); ++i) first.Byte(0, 132 + i, clumplets[i]);
    second.Byte(0, 40, 1);
    for (int i = 0; i < 4; ++i) {
      second.Byte(0, 12 + i, static_cast<uint8_t>(second_starts_at >> (8 * i)));
    }
    second.Types(1, 3, 5);  // data pages, not the inventory page the builder puts at page 1
  }
};

TEST(ScanTest, ContinuationFilesFollowTheFirstAsOnePageSpace) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string stored;  // the second file's name in the first file's header
    uint32_t last_page;
    uint32_t second_says;
    ScanStatus status;
    std::string error;  // with DIR for the folder
  };
  const std::string second = dir.File("db.fd2");
  const Case kCases[] = {
      {"absolute", second, 7, 8, ScanStatus::kComplete, ""},
      // Opened as stored, as the engine does: a relative name against the current directory.
      {"relative", "db.fd2", 7, 8, ScanStatus::kComplete, ""},
      {"wrong start", second, 7, 9, ScanStatus::kReadFailed,
       "File \"DIR/db.fd2\" is not the next file of this database: it should start at page 8, "
       "its header says page 9"},
      {"no way on", second, 0xFFFFFFFF, 8, ScanStatus::kReadFailed,
       "File \"DIR/db.fd2\" is not the next file of this database: the header before it gives "
       "no last page after page 0"},
      {"missing", dir.File("none.fd2"), 7, 8, ScanStatus::kReadFailed,
       "Cannot open file \"DIR/none.fd2\". No such file or directory"},
  };
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TwoFiles files(c.stored, c.last_page, c.second_says);
    files.first.Write(dir.File("db.fdb"));
    files.second.Write(second);
    RecordingHost host;
    Census census;
    const ScanResult r = host.RunScan(census, dir.File("db.fdb"), Census::Options{});
    EXPECT_EQ(r.status, c.status);
    std::string error = c.error;
    if (const size_t at = error.find("DIR"); at != std::string::npos) {
      error.replace(at, 3, dir.path());
    }
    EXPECT_EQ(r.error, error);
    EXPECT_EQ(host.Count(pkBad), 0);
    if (c.status == ScanStatus::kComplete) {
      EXPECT_EQ(host.Count(pkTotal), 12);
      EXPECT_EQ(host.Count(pkHeader), 2);
      EXPECT_EQ(host.Count(pkData), 3);
      ASSERT_EQ(census.place().files.size(), 2u);
      EXPECT_EQ(census.place().files[1].path, second);
      EXPECT_EQ(census.place().files[1].first_page, 8u);
      // Database page 8 follows the second file's own header page.
      EXPECT_EQ(census.ScanPlaceOf(7), 7u);
      EXPECT_EQ(census.ScanPlaceOf(8), 9u);
      EXPECT_EQ(census.ScanPlaceOf(11), std::nullopt);
      EXPECT_EQ(r.file_size, 12u * 1024);
    } else {
      // The first file's pages stay counted.
      EXPECT_EQ(host.Count(pkTotal), 8);
    }
  }
  std::filesystem::current_path(cwd);
}

// A later file scanned alone numbers its pages from the first page its header names; a damaged
// number near the top would carry them past what the counts hold, and the file is refused.
TEST(ScanTest, LaterFileAloneStartsAtItsHeadersPage) {
  TempDir dir;
  const std::string path = dir.File("db.fd2");
  struct Case {
    uint32_t starts_at;
    ScanStatus status;
    const char* error;
  };
  const Case kCases[] = {
      {8, ScanStatus::kComplete, ""},
      {0x7FFFFFFD, ScanStatus::kComplete, ""},  // its last page is 2147483647
      {0x7FFFFFFE, ScanStatus::kRejected,
       "The file's header says it starts at database page 2147483646: its pages would be "
       "numbered past 2147483647, the most that can be counted"},
      {0xFFFFFFFF, ScanStatus::kRejected,
       "The file's header says it starts at database page 4294967295: its pages would be "
       "numbered past 2147483647, the most that can be counted"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.starts_at);
    TwoFiles files("x", 7, c.starts_at);
    files.second.Write(path);
    RecordingHost host;
    Census census;
    const ScanResult r = host.RunScan(census, path, Census::Options{});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
    if (c.status == ScanStatus::kComplete) {
      EXPECT_EQ(census.place().role, FileRole::kSecondary);
      EXPECT_EQ(host.Count(pkTotal), 4);
      EXPECT_EQ(host.Count(pkData), 3);
    }
  }
}

}  // namespace
}  // namespace pagelore
