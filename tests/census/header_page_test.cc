/*
 * Builds bare header pages in memory, with only page type, page size, ODS version and minor set,
 * and checks what ReadOdsLayout makes of them. The tests cover the page size limits and
 * signedness, the printed format line, and where a page inventory page's bitmap starts and how
 * many pages it covers. Header places the minor through the layout table itself, so
 * OneRowPerFamily repeats the offsets as literal numbers to hold the table to them.
 */
#include "census/header_page.h"

#include <gtest/gtest.h>

#include <array>

#include "stats/scan_text.h"

namespace pagelore {
namespace {

// A header of `ods` with its minor where that pattern's family keeps it.
std::array<uint8_t, kHeaderPageBytes> Header(uint16_t page_size, uint16_t ods, uint16_t minor) {
  std::array<uint8_t, kHeaderPageBytes> h{};
  const size_t minor_offset = ods::HeaderLayoutFor(ods).ods_minor;
  h[ods::kPageTypeOffset] = ods::kHeaderPage;
  // Two-byte fields are stored low byte first, whatever the host's order: 0x800B becomes 0B 80.
  h[ods::kHdrPageSizeOffset] = page_size & 0xFF;
  h[ods::kHdrPageSizeOffset + 1] = page_size >> 8;
  h[ods::kHdrOdsVersionOffset] = ods & 0xFF;
  h[ods::kHdrOdsVersionOffset + 1] = ods >> 8;
  h[minor_offset] = minor & 0xFF;
  h[minor_offset + 1] = minor >> 8;
  return h;
}

TEST(HeaderPageTest, PageSizeTest) {
  struct Case {
    uint16_t stored;
    uint16_t ods;
    int32_t printed;
    bool accepted;
  };
  // A refused size is still reported as read. Up to ODS 11 the field is signed, so 0x8000 gives
  // -32768; ODS 12 reads 32768 but refuses it as above 16384. The 3000 row shows that the bounds
  // alone decide, not a power of two.
  const Case kCases[] = {
      {1023, 10, 1023, false},
      {1024, 10, 1024, true},
      {16384, 10, 16384, true},
      {16385, 10, 16385, false},
      {0x8000, 10, -32768, false},
      {3000, 10, 3000, true},
      {0, 10, 0, false},
      {0x8000, 0x800B, -32768, false},
      // Firebird 3 and later read the size unsigned; 32768 is sound from ODS 13 on.
      {16384, 0x800C, 16384, true},
      {0x8000, 0x800C, 32768, false},
      {0x8000, 0x800D, 32768, true},
      {1023, 0x800D, 1023, false},
      // Firebird 6: 8192 to 32768 bytes.
      {4096, 0x800E, 4096, false},
      {8192, 0x800E, 8192, true},
      {0x8000, 0x800E, 32768, true},
  };
  for (const Case& c : kCases) {
    const auto h = Header(c.stored, c.ods, 0);
    const OdsLayout layout = ReadOdsLayout(h.data());
    EXPECT_EQ(layout.page_size, c.printed) << c.stored << " ods " << c.ods;
    EXPECT_EQ(layout.PageSizeAccepted(), c.accepted) << c.stored << " ods " << c.ods;
  }
}

TEST(HeaderPageTest, FirebirdThreeAndLaterLayout) {
  struct Case {
    uint16_t ods;
    uint16_t minor;
    const char* line;
  };
  const Case kCases[] = {
      {0x800C, 0, "Database format: ODS 12.0, Firebird 3.0"},
      {0x800D, 0, "Database format: ODS 13.0, Firebird 4.0"},
      {0x800D, 1, "Database format: ODS 13.1, Firebird 5.0"},
      {0x800D, 2, "Database format: ODS 13.2, Unknown server"},
      {0x800E, 0, "Database format: ODS 14.0, Firebird 6.0"},
      {0x800E, 1, "Database format: ODS 14.1, Unknown server"},
      {0x800F, 0, "Database format: ODS 15.0, Unknown server"},
  };
  for (const Case& c : kCases) {
    auto h = Header(8192, c.ods, c.minor);
    h[62] = 0x77;  // the old minor field is not looked at
    const OdsLayout layout = ReadOdsLayout(h.data());
    EXPECT_EQ(FormatLine(layout), c.line);
    EXPECT_EQ(layout.pip_bits_offset, ods::kPipBitsOffsetOds12);
    // One bit stands for one page, so the bytes after the bitmap's offset count eightfold: 8164 *
    // 8 = 65312 pages here.
    EXPECT_EQ(layout.PagesPerInventoryPage(), (8192u - 28) * 8);
  }
  const auto old = Header(4096, 0x800B, 2);
  EXPECT_EQ(ReadOdsLayout(old.data()).pip_bits_offset, ods::kPipBitsOffsetOds11);
  EXPECT_EQ(ReadOdsLayout(old.data()).PagesPerInventoryPage(), (4096u - 20) * 8);
}

TEST(HeaderPageTest, OneRowPerFamily) {
  // The facts the scan takes from each family's row of the layout table.
  struct Case {
    uint16_t ods;
    ods::OdsFamily family;
    int32_t min_page_size, max_page_size;
    size_t minor_offset, bitmap_offset;
    bool signed_page_size;
  };
  const Case kCases[] = {
      {10, ods::OdsFamily::kOds8To11, 1024, 16384, 62, 20, true},
      {0x800B, ods::OdsFamily::kOds8To11, 1024, 16384, 62, 20, true},
      {0x800C, ods::OdsFamily::kOds12, 1024, 16384, 64, 28, false},
      {0x800D, ods::OdsFamily::kOds13, 1024, 32768, 64, 28, false},
      {0x800E, ods::OdsFamily::kOds14, 8192, 32768, 20, 28, false},
      {0x800F, ods::OdsFamily::kOds14, 8192, 32768, 20, 28, false},  // the newest holds above
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ods);
    // 0x8000 is the size that tells the two readings apart: -32768 signed, 32768 unsigned.
    auto h = Header(0x8000, c.ods, 0);
    // Header wrote a zero minor at the table's offset; the 7 goes to the literal one, so a wrong
    // table row would not read back 7.
    h[c.minor_offset] = 7;
    const OdsLayout layout = ReadOdsLayout(h.data());
    EXPECT_EQ(layout.row->family, c.family);
    EXPECT_EQ(layout.ods_minor, 7);
    EXPECT_EQ(layout.pip_bits_offset, c.bitmap_offset);
    EXPECT_EQ(layout.page_size, c.signed_page_size ? -32768 : 32768);
    // Both sides of each bound, so a limit that is off by one shows up.
    for (int32_t size :
         {c.min_page_size - 1, c.min_page_size, c.max_page_size, c.max_page_size + 1}) {
      auto sized = h;
      sized[ods::kHdrPageSizeOffset] = size & 0xFF;
      sized[ods::kHdrPageSizeOffset + 1] = (size >> 8) & 0xFF;
      const bool accepted = size >= c.min_page_size && size <= c.max_page_size && size <= 0xFFFF;
      EXPECT_EQ(ReadOdsLayout(sized.data()).PageSizeAccepted(), accepted) << size;
    }
  }
}

}  // namespace
}  // namespace pagelore
