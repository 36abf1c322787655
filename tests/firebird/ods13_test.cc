// Firebird 4, 5 and 6 files (ODS 13.0, 13.1 and 14.0), for which no engine is at hand: synthetic
// files with 8192- and 32768-byte pages and two page inventory pages at the byte-28 layout.
#include <gtest/gtest.h>

#include "census/scan.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::RecordingHost;
using testing::ScanResult;
using testing::TempDir;

// Page type bytes written by Firebird.
constexpr uint8_t kInventory = 2;
constexpr uint8_t kData = 5;
constexpr uint8_t kBlob = 8;
constexpr uint8_t kScn = 10;

// Bytes 16 to 27 of a real inventory page hold the lowest free page, the lowest free extent and
// the pages used; read as bitmap from byte 20, as before ODS 12, they would free pages 0 to 63.
void FillInventoryCounters(DatabaseBuilder& db, uint32_t inventory_page) {
  for (size_t offset = 16; offset < 28; ++offset) db.Byte(inventory_page, offset, 0xFF);
}

ScanResult Scan(const DatabaseBuilder& db, RecordingHost& host) {
  TempDir dir;
  const std::string path = dir.File("ods13.fdb");
  db.Write(path);
  Census census;
  return host.RunScan(census, path, Census::Options{false});
}

TEST(Ods13Test, SecondInventoryPageAtTheByte28Layout) {
  constexpr int32_t kPageSize = 8192;
  constexpr uint32_t kPerInventoryPage = (kPageSize - 28) * 8;
  // Where the 20-byte rule of earlier versions would expect the second inventory page.
  constexpr uint32_t kOldRuleSecond = (kPageSize - 20) * 8 - 1;
  constexpr uint32_t kPages = kOldRuleSecond + 1;
  struct Case {
    uint16_t ods;
    int16_t minor;
    const char* format_line;
  };
  const Case kCases[] = {
      {0x800D, 0, "Database format: ODS 13.0, Firebird 4.0"},
      {0x800D, 1, "Database format: ODS 13.1, Firebird 5.0"},
      {0x800E, 0, "Database format: ODS 14.0, Firebird 6.0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format_line);
    constexpr uint32_t per = kPerInventoryPage;
    DatabaseBuilder db(kPageSize, kPages, c.ods, c.minor);
    ASSERT_EQ(db.InventoryPages(), (std::vector<uint32_t>{1, per - 1}));
    FillInventoryCounters(db, 1);
    FillInventoryCounters(db, per - 1);
    db.Type(2, kScn).Types(3, 10, kData).Free(5);
    // Blob pages on both sides of the second inventory page; the last bit of the first bitmap
    // and the first bit of the second mark two of them free.
    db.Types(per - 3, per - 2, kBlob).Types(per, per + 3, kBlob).Free(per - 2).Free(per);
    db.FreeRange(per + 10, per + 19);
    db.Type(kOldRuleSecond, kInventory);  // in use, out of place: a bad page

    RecordingHost host;
    const ScanResult r = Scan(db, host);

    ASSERT_EQ(r.status, ScanStatus::kComplete) << r.error;
    EXPECT_EQ(host.format_line, c.format_line);
    EXPECT_EQ(host.size_line, "Page size: 8192. Database size:   510.75 mb");
    EXPECT_EQ(host.Count(pkTotal), static_cast<int32_t>(kPages));
    EXPECT_EQ(host.Count(pkHeader), 1);
    EXPECT_EQ(host.Count(pkPageInventory), 2);
    EXPECT_EQ(host.Count(pkWriteAheadLog), 1);
    EXPECT_EQ(host.Count(pkData), 7);
    EXPECT_EQ(host.Count(pkBlob), 4);
    EXPECT_EQ(host.Count(pkBad), 1);
    // Everything else is type 0 in use or free: 13 pages were marked free.
    EXPECT_EQ(host.Count(pkUnused), static_cast<int32_t>(kPages) - 16);
    EXPECT_TRUE(r.corrupted);  // the out-of-place inventory page
  }
}

// Two inventory pages of 32768 bytes need an 8 GB file; the rule that places the second one
// is the one above, so these files stay small.
TEST(Ods13Test, PagesOf32768Bytes) {
  struct Case {
    uint16_t ods;
    int16_t minor;
    const char* format_line;  // empty: the page size is refused
  };
  const Case kCases[] = {
      {0x800D, 0, "Database format: ODS 13.0, Firebird 4.0"},
      {0x800D, 1, "Database format: ODS 13.1, Firebird 5.0"},
      {0x800E, 0, "Database format: ODS 14.0, Firebird 6.0"},
      {0x800C, 0, ""},  // Firebird 3 pages are at most 16384 bytes
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ods);
    SCOPED_TRACE(c.minor);
    DatabaseBuilder db(32768, 100, c.ods, c.minor);
    FillInventoryCounters(db, 1);
    db.Type(2, kScn).Types(3, 20, kData).Types(21, 30, kBlob).FreeRange(15, 25).FreeRange(90, 99);
    RecordingHost host;
    const ScanResult r = Scan(db, host);

    EXPECT_EQ(host.size_line, "Page size: 32768. Database size:     3.13 mb");
    if (*c.format_line == '\0') {
      EXPECT_EQ(r.status, ScanStatus::kRejected);
      EXPECT_EQ(host.errors, (std::vector<std::string>{PageSizeRejectedMessage(32768)}));
      continue;
    }
    ASSERT_EQ(r.status, ScanStatus::kComplete) << r.error;
    EXPECT_EQ(host.format_line, c.format_line);
    EXPECT_EQ(host.Count(pkTotal), 100);
    EXPECT_EQ(host.Count(pkPageInventory), 1);
    EXPECT_EQ(host.Count(pkWriteAheadLog), 1);
    EXPECT_EQ(host.Count(pkData), 12);  // 3 to 14
    EXPECT_EQ(host.Count(pkBlob), 5);   // 26 to 30
    EXPECT_EQ(host.Count(pkBad), 0);
    EXPECT_EQ(host.Count(pkUnused), 100 - 20);
    EXPECT_TRUE(host.errors.empty());
  }
}

// Firebird 6 writes pages of 8192 bytes and more only; above ODS 14 the newest layout holds.
TEST(Ods13Test, Ods14RefusesSmallPages) {
  struct Case {
    uint16_t ods;
    int32_t page_size;
    ScanStatus status;
    const char* format_line;
  };
  const Case kCases[] = {
      {0x800E, 4096, ScanStatus::kRejected, ""},
      {0x800E, 1024, ScanStatus::kRejected, ""},
      {0x800F, 4096, ScanStatus::kRejected, ""},
      {0x800F, 8192, ScanStatus::kComplete, "Database format: ODS 15.0, Unknown server"},
      {0x800D, 4096, ScanStatus::kComplete, "Database format: ODS 13.0, Firebird 4.0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.ods) + " " + std::to_string(c.page_size));
    DatabaseBuilder db(c.page_size, 40, c.ods, 0);
    FillInventoryCounters(db, 1);
    db.Types(2, 9, kData).FreeRange(30, 39);
    RecordingHost host;
    const ScanResult r = Scan(db, host);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(host.format_line, c.format_line);
    if (c.status == ScanStatus::kRejected) {
      EXPECT_EQ(host.errors, (std::vector<std::string>{PageSizeRejectedMessage(c.page_size)}));
      EXPECT_EQ(host.Count(pkTotal), 0);
    } else {
      EXPECT_EQ(host.Count(pkData), 8);
      EXPECT_EQ(host.Count(pkUnused), 40 - 10);
    }
  }
}

}  // namespace
}  // namespace pagelore
