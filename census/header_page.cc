/*
 * Turns the raw header bytes of a database file into an OdsLayout. The stored ODS major is read
 * first because it selects the table row, which then decides where the minor version lies and
 * whether the 16-bit fields are signed. Nothing is rejected here: a page size outside the row's
 * bounds is returned as read, for PageSizeAccepted to judge.
 */
#include "census/header_page.h"

namespace pagelore {

// Every field read here lies inside the header buffer.
constexpr bool FieldsInsideTheBuffer() {
  for (const ods::HeaderLayout& row : ods::kHeaderLayouts) {
    if (row.ods_minor + 2 > kHeaderPageBytes) return false;
  }
  return ods::kHdrPageSizeOffset + 2 <= kHeaderPageBytes &&
         ods::kHdrOdsVersionOffset + 2 <= kHeaderPageBytes;
}
static_assert(FieldsInsideTheBuffer());
static_assert(kLargestPageSize == 32768);

uint64_t OdsLayout::PagesPerInventoryPage() const {
  // The page size may be zero or negative, so it is compared as signed before the unsigned
  // subtraction, which would wrap. With 8192 and offset 28 the result is 8164 x 8 = 65312.
  if (page_size <= static_cast<int32_t>(pip_bits_offset)) return 0;
  return (static_cast<uint64_t>(page_size) - pip_bits_offset) * 8;
}

OdsLayout ReadOdsLayout(const uint8_t* header) {
  OdsLayout layout;
  layout.ods_pattern = ods::LoadU16(header + ods::kHdrOdsVersionOffset);
  const ods::HeaderLayout& row = ods::HeaderLayoutFor(layout.ods_pattern);
  layout.row = &row;
  layout.firebird_flag = (layout.ods_pattern & ods::kFirebirdOdsFlag) != 0;
  layout.pip_bits_offset = row.pip_bits_offset;
  if (row.family == ods::OdsFamily::kOds8To11) {
    // Firebird 2's flagged ODS 11 prints as 11; every other pattern of this family as stored,
    // signed.
    constexpr uint16_t kFirebirdOds11 = ods::kFirebirdOdsFlag | 11;
    layout.ods_major =
        layout.ods_pattern == kFirebirdOds11 ? 11 : static_cast<int16_t>(layout.ods_pattern);
  } else {
    layout.ods_major = layout.ods_pattern & ~ods::kFirebirdOdsFlag;
  }
  // The oldest family stores its 16-bit fields signed.
  const bool signed_fields = row.family == ods::OdsFamily::kOds8To11;
  layout.ods_minor = signed_fields ? int32_t{ods::LoadS16(header + row.ods_minor)}
                                   : int32_t{ods::LoadU16(header + row.ods_minor)};
  // A stored 0x8000 gives 32768 in an unsigned family but -32768 in the oldest.
  layout.page_size = row.unsigned_page_size
                         ? int32_t{ods::LoadU16(header + ods::kHdrPageSizeOffset)}
                         : int32_t{ods::LoadS16(header + ods::kHdrPageSizeOffset)};
  return layout;
}

}  // namespace pagelore
