#include "census/integrity_checks.h"

#include <algorithm>
#include <cstring>

#include "census/ods.h"

namespace pagelore {

void IntegrityChecks::Begin(const ScanFormat& format) {
  problems_.clear();
  counts_ = {};
  total_ = 0;

  const ods::HeaderLayout& layout =
      format.layout != nullptr ? *format.layout : ods::HeaderLayoutFor(0);
  page_size_ = format.page_size;
  bitmap_offset_ = layout.pip_bits_offset;
  pages_per_inventory_ =
      page_size_ > bitmap_offset_ ? uint64_t{page_size_ - bitmap_offset_} * 8 : 0;
  own_page_numbers_ = layout.own_page_numbers && page_size_ >= ods::kPageHeaderSize;
  encrypted_flag_ = page_size_ >= ods::kPageHeaderSize ? layout.encrypted_page_flag : 0;
  encryption_expected_ = false;
  if (layout.flags != ods::kAbsent && format.header != nullptr &&
      layout.flags + 2 <= format.header_bytes) {
    const uint16_t flags = ods::LoadU16(format.header + layout.flags);
    encryption_expected_ = (flags & (layout.encrypted_flag | layout.crypt_process_flag)) != 0;
  }
  file_end_ = uint64_t{format.first_page} + format.page_count;
  last_file_ = format.last_file;

  // A secondary file starts inside some inventory page's range: its first inventory page is
  // the next one the layout puts at n x pages-per-inventory-page - 1.
  covered_begin_ = covered_end_ = 0;
  if (format.first_page > 0 && pages_per_inventory_ > 0) {
    covered_begin_ = covered_end_ =
        (uint64_t{format.first_page} / pages_per_inventory_ + 1) * pages_per_inventory_;
  }
  first_inventory_taken_ = false;
  last_bitmap_first_page_ = 0;
  last_bitmap_.clear();
}

void IntegrityChecks::Add(uint32_t page, uint8_t type, ProblemReason reason, uint32_t detail) {
  ++counts_[static_cast<size_t>(reason)];
  ++total_;
  if (problems_.size() < max_stored_) problems_.push_back({page, type, reason, detail});
}

uint64_t IntegrityChecks::bad_pages() const {
  return count(ProblemReason::kUnknownType) + count(ProblemReason::kMisplacedInventory);
}

bool IntegrityChecks::TakeInventoryPage(uint32_t number, const uint8_t* page) {
  // The same rule as the page census: page 1 first, then the last page the bitmaps so far cover.
  const bool first = number == 1 && !first_inventory_taken_ && covered_end_ == 0;
  if (!first && !(covered_end_ > 0 && uint64_t{number} + 1 == covered_end_)) return false;
  if (pages_per_inventory_ == 0) return false;
  if (first) {
    first_inventory_taken_ = true;
    covered_begin_ = 0;
  }
  last_bitmap_first_page_ = first ? 0 : covered_end_;
  covered_end_ = last_bitmap_first_page_ + pages_per_inventory_;
  last_bitmap_.assign(page + bitmap_offset_, page + page_size_);
  return true;
}

void IntegrityChecks::Page(uint32_t number, const uint8_t* page, bool free) {
  const uint8_t type = page[ods::kPageTypeOffset];
  bool inventory_in_place = false;
  if (type == ods::kInventoryPage) [[unlikely]] {
    inventory_in_place = TakeInventoryPage(number, page);
  }
  if (free) return;
  // Everything below is rare in a sound file: a page in use of a known kind, its own number,
  // no encryption flag where none belongs, costs a few compares.
  if (type >= ods::kFirstUnknownPageType) [[unlikely]] {
    Add(number, type, ProblemReason::kUnknownType);
    return;
  }
  if (type == ods::kInventoryPage && !inventory_in_place) [[unlikely]] {
    Add(number, type, ProblemReason::kMisplacedInventory);
    return;
  }
  const bool next_inventory_place =
      covered_end_ > 0 ? uint64_t{number} + 1 == covered_end_ : number == 1;
  if (next_inventory_place && type != ods::kInventoryPage) [[unlikely]] {
    Add(number, type, ProblemReason::kMissingInventoryPage);
    return;
  }
  // Pages no bitmap covers are taken as in use only because nothing says otherwise: judge
  // only what the inventory vouches for.
  if (number < covered_begin_ || number >= covered_end_) [[unlikely]]
    return;
  CheckPageInUse(number, page, type);
}

void IntegrityChecks::CheckPageInUse(uint32_t number, const uint8_t* page, uint8_t type) {
  if (type == ods::kUndefinedPage) [[unlikely]] {
    // The page overlapping itself shifted by one byte is equal to it only if every byte is the
    // first one, which is zero here.
    const bool zeroed = std::memcmp(page, page + 1, page_size_ - 1) == 0;
    Add(number, type, zeroed ? ProblemReason::kZeroedPage : ProblemReason::kUndefinedType);
    return;
  }
  if (own_page_numbers_) {
    const uint32_t stated = ods::LoadU32(page + ods::kPageNumberOffset);
    if (stated != number) [[unlikely]] {
      Add(number, type, ProblemReason::kPageNumberMismatch, stated);
      return;
    }
  }
  if ((page[ods::kPageFlagsOffset] & encrypted_flag_) != 0) [[unlikely]] {
    if (ods::NeverEncrypted(type)) {
      Add(number, type, ProblemReason::kEncryptedPlainType);
    } else if (!encryption_expected_) {
      Add(number, type, ProblemReason::kEncryptedPlainDatabase);
    }
  }
}

void IntegrityChecks::End(bool complete) {
  // Only a whole file tells what lies beyond its end, and only the last of a database's files:
  // the pages after another lie in the next one.
  if (!complete || !last_file_ || last_bitmap_.empty()) return;
  const uint64_t bitmap_end = last_bitmap_first_page_ + pages_per_inventory_;
  if (bitmap_end <= file_end_) return;
  const auto in_use = [&](uint64_t page) {
    const uint64_t bit = page - last_bitmap_first_page_;
    return ((last_bitmap_[bit / 8] >> (bit % 8)) & 1) == 0;
  };
  uint64_t last_in_use = 0;
  bool any = false;
  for (uint64_t page = std::max(file_end_, last_bitmap_first_page_); page < bitmap_end; ++page) {
    if (in_use(page)) {
      last_in_use = page;
      any = true;
    }
  }
  if (!any) return;
  Add(static_cast<uint32_t>(file_end_), 0, ProblemReason::kTruncated,
      static_cast<uint32_t>(last_in_use + 1 - file_end_));
  // The last page a bitmap covers is where the next inventory page goes once it is needed.
  if (in_use(bitmap_end - 1)) {
    Add(static_cast<uint32_t>(bitmap_end - 1), 0, ProblemReason::kMissingInventoryPage);
  }
}

}  // namespace pagelore
