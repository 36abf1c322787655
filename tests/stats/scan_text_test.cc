#include "stats/scan_text.h"

#include <gtest/gtest.h>

#include <array>

#include "census/header_page.h"

namespace pagelore {
namespace {

// A header of `ods` with its minor where that pattern's family keeps it.
std::array<uint8_t, kHeaderPageBytes> Header(uint16_t page_size, uint16_t ods, uint16_t minor) {
  // The empty braces zero the whole page, so each byte not set below reads as 0.
  std::array<uint8_t, kHeaderPageBytes> h{};
  const size_t minor_offset = ods::HeaderLayoutFor(ods).ods_minor;
  h[ods::kPageTypeOffset] = ods::kHeaderPage;
  // Two-byte fields go in low byte first: 4096 (0x1000) becomes 00 10, and 0x800B becomes 0B 80.
  h[ods::kHdrPageSizeOffset] = page_size & 0xFF;
  h[ods::kHdrPageSizeOffset + 1] = page_size >> 8;
  h[ods::kHdrOdsVersionOffset] = ods & 0xFF;
  h[ods::kHdrOdsVersionOffset + 1] = ods >> 8;
  h[minor_offset] = minor & 0xFF;
  h[minor_offset + 1] = minor >> 8;
  return h;
}

TEST(ScanTextTest, FormatLineNamesTheServer) {
  struct Case {
    uint16_t ods;
    uint16_t minor;
    const char* line;
  };
  // Bit 15 separates the families: 11 and 0x800B both print as ODS 11 but name different servers.
  // 0x800A is 32778, which as a signed 16-bit number is 32778 - 65536 = -32758, while 0xFFFF
  // prints its low 15 bits, 32767.
  const Case kCases[] = {
      {8, 0, "Database format: ODS 8.0, InterBase 4.0"},
      {8, 1, "Database format: ODS 8.1, InterBase 4.1"},
      {8, 2, "Database format: ODS 8.2, InterBase 4.2"},
      {9, 0, "Database format: ODS 9.0, InterBase 5.0/5.01"},
      {9, 1, "Database format: ODS 9.1, InterBase 5.5/5.6"},
      {10, 0, "Database format: ODS 10.0, InterBase 6.x/Firebird 1.0x/Yaffil"},
      {10, 1, "Database format: ODS 10.1, Firebird 1.5.x"},
      {11, 0, "Database format: ODS 11.0, InterBase 7.0"},
      {11, 1, "Database format: ODS 11.1, InterBase 7.1"},
      {11, 2, "Database format: ODS 11.2, InterBase 7.5"},
      {12, 0, "Database format: ODS 12.0, InterBase 2007"},
      {12, 1, "Database format: ODS 12.1, Unknown server"},
      {13, 5, "Database format: ODS 13.5, InterBase 2009"},
      {14, 0, "Database format: ODS 14.0, Unknown server"},
      {15, 7, "Database format: ODS 15.7, InterBase XE"},
      {0x800B, 0, "Database format: ODS 11.0, Firebird 2.0"},
      {0x800B, 1, "Database format: ODS 11.1, Firebird 2.1"},
      {0x800B, 2, "Database format: ODS 11.2, Firebird 2.5"},
      {0x800B, 3, "Database format: ODS 11.3, Unknown server"},
      // Other flagged patterns below Firebird 3 print their signed value.
      {0x800A, 0, "Database format: ODS -32758.0, Unknown server"},
      {0xFFFF, 65535, "Database format: ODS 32767.65535, Unknown server"},
  };
  for (const Case& c : kCases) {
    const auto h = Header(4096, c.ods, c.minor);
    EXPECT_EQ(FormatLine(ReadOdsLayout(h.data())), c.line);
  }
}

TEST(ScanTextTest, SizeLine) {
  // The size is bytes / 1048576 with two decimals, right-aligned in eight characters after a
  // blank. A longer number widens the field instead of being cut, as 117737.57 does below.
  EXPECT_EQ(SizeLine(4096, 1048576, '.'), "Page size: 4096. Database size:     1.00 mb");
  EXPECT_EQ(SizeLine(-32768, 200, ','), "Page size: -32768. Database size:     0,00 mb");
  EXPECT_EQ(SizeLine(8192, 178257920, '.'), "Page size: 8192. Database size:   170.00 mb");
  EXPECT_EQ(SizeLine(8192, 123456789012ull, '.'), "Page size: 8192. Database size: 117737.57 mb");
}

TEST(ScanTextTest, RejectionMessage) {
  EXPECT_EQ(PageSizeRejectedMessage(-32768),
            "Maybe not a database, or corrupted database. Page size is invalid (-32768)");
}

TEST(ScanTextTest, FaultsSayWhatAndWhere) {
  ScanError e;
  e.file = "/db/x.fdb";
  EXPECT_EQ(ScanErrorText(e), "");
  e.what = ScanError::What::kOpen;
  e.reason = "Permission denied";
  EXPECT_EQ(ScanErrorText(e), "Cannot open file \"/db/x.fdb\". Permission denied");
  e.what = ScanError::What::kRead;
  e.page = 12;
  e.reason = "unexpected end of file";
  EXPECT_EQ(ScanErrorText(e), "Read error at page 12: unexpected end of file");
  e.what = ScanError::What::kTooManyPages;
  e.value = 2147483648;
  EXPECT_EQ(ScanErrorText(e),
            "The database has 2147483648 pages; at most 2147483647 pages can be counted");
  e.what = ScanError::What::kPageNumbersTooHigh;
  e.value = 4294967295;
  EXPECT_EQ(ScanErrorText(e),
            "The file's header says it starts at database page 4294967295: its pages would be "
            "numbered past 2147483647, the most that can be counted");
  e.what = ScanError::What::kNoMemory;
  e.reason = "std::bad_alloc";
  EXPECT_EQ(ScanErrorText(e), "Cannot scan \"/db/x.fdb\". std::bad_alloc");
}

}  // namespace
}  // namespace pagelore
