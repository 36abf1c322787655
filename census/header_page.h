// The database header page: the fields Pagelore reads, the layout they imply, and the two
// lines of text shown about a file.
#ifndef PAGELORE_CENSUS_HEADER_PAGE_H_
#define PAGELORE_CENSUS_HEADER_PAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace pagelore {

// Bytes of the file copied into the header buffer.
constexpr size_t kHeaderPageBytes = 512;

// Header page layout, all fields little-endian.
constexpr size_t kPageSizeOffset = 16;          // 16-bit page size in bytes
constexpr size_t kOdsVersionOffset = 18;        // 16-bit ODS major; Firebird sets the top bit
constexpr size_t kOdsMinorOffset = 62;          // 16-bit ODS minor up to ODS 11
constexpr size_t kFirebirdOdsMinorOffset = 64;  // 16-bit ODS minor from Firebird ODS 12 on

// Flag bit Firebird adds to the ODS major (0x800B is Firebird's ODS 11).
constexpr uint16_t kFirebirdOdsFlag = 0x8000;
constexpr uint16_t kFirebirdOds11 = 0x800B;
// First Firebird pattern whose inventory pages and minor field moved (Firebird 3, ODS 12).
constexpr uint16_t kFirebirdOds12 = 0x800C;

// Page inventory page layout: a fixed header, then one bit per page (set = free).
constexpr size_t kPipBitsOffset = 20;          // up to ODS 11: 16-byte page header + 4-byte min
constexpr size_t kFirebirdPipBitsOffset = 28;  // ODS 12 on: + min, extent and used (4 each)

// Accepted page sizes, bounds included.
constexpr int32_t kMinPageSize = 1024;
constexpr int32_t kMaxPageSize = 16384;
constexpr int32_t kFirebird4MaxPageSize = 32768;  // Firebird ODS 13 on
// The largest page any layout accepts: the size of the page buffer.
constexpr int32_t kLargestPageSize = kFirebird4MaxPageSize;

// The on-disk layout a header announces: where the fields and bitmaps lie and which page sizes
// are sound. Derived from the header alone; the scan consults nothing else.
struct OdsLayout {
  bool firebird_flag = false;       // top bit of the ODS major set
  bool firebird3_or_later = false;  // pattern 0x800C and above: the moved fields
  uint16_t ods_pattern = 0;         // the ODS major as stored
  int32_t ods_major = 0;  // as printed: 11 for 0x800B, the unflagged major from 0x800C on,
                          // the signed 16-bit value otherwise
  int32_t ods_minor = 0;  // as printed
  int32_t page_size = 0;  // bytes per page as printed (signed up to ODS 11)
  size_t pip_bits_offset = kPipBitsOffset;  // first bitmap byte of an inventory page
  int32_t max_page_size = kMaxPageSize;     // largest accepted page size

  bool PageSizeAccepted() const { return page_size >= kMinPageSize && page_size <= max_page_size; }
  // Pages one inventory page covers: (page size - bitmap offset) x 8.
  uint64_t PagesPerInventoryPage() const;
};

// Reads the layout from the first kHeaderPageBytes of a file (bytes past a short file's end
// must be zero).
OdsLayout ReadOdsLayout(const uint8_t* header);

// The release that writes a given ODS, or "Unknown server".
std::string ServerName(const OdsLayout& layout);

// "Page size: %d. Database size: %8.2f mb", the size in binary megabytes.
std::string SizeLine(int32_t page_size, uint64_t file_size, char decimal_separator);

// "Database format: ODS %d.%d, " followed by the server name.
std::string FormatLine(const OdsLayout& layout);

// The rejection message for a page size outside the accepted range.
std::string PageSizeRejectedMessage(int32_t page_size);

// Little-endian field readers, bounds given by the caller's buffer.
inline uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
}
inline int16_t ReadS16(const uint8_t* p) {
  return static_cast<int16_t>(ReadU16(p));
}

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_HEADER_PAGE_H_
