/*
 * Sorts pages by their type byte and adds them to the counts of the relation in their owner field.
 * Begin must run first: until it accepts a format, Page only counts pages seen.
 */
#include "census/table_tally.h"

#include "census/ods.h"

namespace pagelore {

uint64_t TableTallyCounts::IndexPages() const {
  uint64_t pages = 0;
  for (uint64_t n : index_pages) pages += n;
  return pages;
}

void TableTally::Begin(const ScanFormat& format) {
  *this = TableTally();
  // The null test comes first because family is read through layout.
  supported_ = format.layout != nullptr && format.layout->family != ods::OdsFamily::kOds8To11 &&
               format.page_size > ods::kBtrNodesOffset;
  page_size_ = format.page_size;
  page_count_ = format.page_count;
}

void TableTally::Page(uint32_t /*number*/, const uint8_t* page, bool free) {
  // Counted before the filter, so free pages and unsupported files still advance PagesSeen.
  ++pages_seen_;
  if (!supported_ || free) return;
  // Encrypted bodies hide the owner of data and b-tree pages; pointer and index root pages are
  // never encrypted.
  const bool encrypted = (page[ods::kPageFlagsOffset] & ods::kEncryptedPageFlag) != 0;
  switch (page[ods::kPageTypeOffset]) {
    case ods::kPointerPage:
      ++tables_[ods::LoadU16(page + ods::kPpgRelationOffset)].pointer_pages;
      break;
    case ods::kDataPage:
      if (!encrypted) ++tables_[ods::LoadU16(page + ods::kDpgRelationOffset)].data_pages;
      break;
    case ods::kIndexRootPage:
      ++tables_[ods::LoadU16(page + ods::kIrtRelationOffset)].index_root_pages;
      break;
    case ods::kBtreePage: {
      if (encrypted || (page[ods::kPageFlagsOffset] & ods::kBtrReleasedFlag)) break;
      std::vector<uint64_t>& pages =
          tables_[ods::LoadU16(page + ods::kBtrRelationOffset)].index_pages;
      const uint8_t id = page[ods::kBtrIdOffset];
      // Ids can arrive in any order: id 3 first grows the vector to 4 entries, with 0 to 2 at
      // zero.
      if (pages.size() <= id) pages.resize(id + 1u, 0);
      ++pages[id];
      break;
    }
    default:
      break;
  }
}

}  // namespace pagelore
