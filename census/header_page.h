// The database header page: the fields Pagelore reads and the layout they imply, taken from the
// header layout table in census/ods.h.
#ifndef PAGELORE_CENSUS_HEADER_PAGE_H_
#define PAGELORE_CENSUS_HEADER_PAGE_H_

#include <cstddef>
#include <cstdint>

#include "census/ods.h"

namespace pagelore {

// Bytes of the file copied into the header buffer.
constexpr size_t kHeaderPageBytes = 512;

// The largest page any family accepts: the size of the page buffer.
constexpr int32_t LargestPageSize() {
  int32_t largest = 0;
  for (const ods::HeaderLayout& row : ods::kHeaderLayouts) {
    if (row.max_page_size > largest) largest = row.max_page_size;
  }
  return largest;
}
constexpr int32_t kLargestPageSize = LargestPageSize();

// The on-disk layout a header announces: its family's row of the layout table and the figures
// read through it. Derived from the header alone; the scan consults nothing else.
struct OdsLayout {
  const ods::HeaderLayout* row = &ods::kHeaderLayouts[0];  // the family
  bool firebird_flag = false;                              // top bit of the ODS major set
  uint16_t ods_pattern = 0;                                // the ODS major as stored
  int32_t ods_major = 0;  // as printed: 11 for 0x800B, the unflagged major from 0x800C on,
                          // the signed 16-bit value otherwise
  int32_t ods_minor = 0;  // as printed
  int32_t page_size = 0;  // bytes per page as printed (signed where the family stores it so)
  size_t pip_bits_offset = ods::kHeaderLayouts[0].pip_bits_offset;  // first bitmap byte of an
                                                                    // inventory page

  bool PageSizeAccepted() const {
    return page_size >= row->min_page_size && page_size <= row->max_page_size;
  }
  // Pages one inventory page covers: (page size - bitmap offset) x 8.
  uint64_t PagesPerInventoryPage() const;
};

// Reads the layout from the first kHeaderPageBytes of a file (bytes past a short file's end
// must be zero).
OdsLayout ReadOdsLayout(const uint8_t* header);

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_HEADER_PAGE_H_
