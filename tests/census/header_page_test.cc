#include "census/header_page.h"

#include <gtest/gtest.h>

#include <array>

namespace pagelore {
namespace {

std::array<uint8_t, kHeaderPageBytes> Header(uint16_t page_size, uint16_t ods, uint16_t minor,
                                             size_t minor_offset = kOdsMinorOffset) {
  std::array<uint8_t, kHeaderPageBytes> h{};
  h[0] = 1;
  h[kPageSizeOffset] = page_size & 0xFF;
  h[kPageSizeOffset + 1] = page_size >> 8;
  h[kOdsVersionOffset] = ods & 0xFF;
  h[kOdsVersionOffset + 1] = ods >> 8;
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
  };
  for (const Case& c : kCases) {
    const auto h = Header(c.stored, c.ods, 0);
    const OdsLayout layout = ReadOdsLayout(h.data());
    EXPECT_EQ(layout.page_size, c.printed) << c.stored << " ods " << c.ods;
    EXPECT_EQ(layout.PageSizeAccepted(), c.accepted) << c.stored << " ods " << c.ods;
  }
}

TEST(HeaderPageTest, FormatLineNamesTheServer) {
  struct Case {
    uint16_t ods;
    uint16_t minor;
    const char* line;
  };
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
    const auto h =
        Header(4096, c.ods, c.minor, c.ods >= 0x800C ? kFirebirdOdsMinorOffset : kOdsMinorOffset);
    EXPECT_EQ(FormatLine(ReadOdsLayout(h.data())), c.line);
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
      {0x800E, 0, "Database format: ODS 14.0, Unknown server"},
  };
  for (const Case& c : kCases) {
    auto h = Header(8192, c.ods, c.minor, kFirebirdOdsMinorOffset);
    h[kOdsMinorOffset] = 0x77;  // the old minor field is not looked at
    const OdsLayout layout = ReadOdsLayout(h.data());
    EXPECT_EQ(FormatLine(layout), c.line);
    EXPECT_EQ(layout.pip_bits_offset, kFirebirdPipBitsOffset);
    EXPECT_EQ(layout.PagesPerInventoryPage(), (8192u - 28) * 8);
  }
  const auto old = Header(4096, 0x800B, 2);
  EXPECT_EQ(ReadOdsLayout(old.data()).pip_bits_offset, kPipBitsOffset);
  EXPECT_EQ(ReadOdsLayout(old.data()).PagesPerInventoryPage(), (4096u - 20) * 8);
}

TEST(HeaderPageTest, SizeLine) {
  EXPECT_EQ(SizeLine(4096, 1048576, '.'), "Page size: 4096. Database size:     1.00 mb");
  EXPECT_EQ(SizeLine(-32768, 200, ','), "Page size: -32768. Database size:     0,00 mb");
  EXPECT_EQ(SizeLine(8192, 178257920, '.'), "Page size: 8192. Database size:   170.00 mb");
  EXPECT_EQ(SizeLine(8192, 123456789012ull, '.'), "Page size: 8192. Database size: 117737.57 mb");
}

TEST(HeaderPageTest, RejectionMessage) {
  EXPECT_EQ(PageSizeRejectedMessage(-32768),
            "Maybe not a database, or corrupted database. Page size is invalid (-32768)");
}

}  // namespace
}  // namespace pagelore
