#include "census/file_identity.h"

#include "census/ods.h"

namespace pagelore {

namespace {

// Page sizes a difference file can have: those of the databases it belongs to.
constexpr uint32_t kDifferencePageSizes[] = {1024, 2048, 4096, 8192, 16384, 32768};

}  // namespace

FileIdentity IdentifyFile(const uint8_t* head, size_t bytes, uint64_t file_size) {
  FileIdentity facts;
  facts.bytes_read = bytes;
  if (bytes == 0) return facts;
  facts.first_byte = head[ods::kPageTypeOffset];
  facts.header_page = facts.first_byte == ods::kHeaderPage;
  if (facts.header_page || bytes < ods::kDeltaAllocPagesOffset + 4) return facts;

  const uint32_t entries = ods::LoadU32(head + ods::kDeltaAllocCountOffset);
  const uint32_t first_named = ods::LoadU32(head + ods::kDeltaAllocPagesOffset);
  if (entries == 0) return facts;
  for (const uint32_t page_size : kDifferencePageSizes) {
    // The table holds at most one entry per 4 bytes after its count, and the file at least the
    // table and the copies it names so far.
    if (entries > page_size / 4 - 1) continue;
    if (file_size % page_size != 0 || file_size / page_size < uint64_t{entries} + 1) continue;
    const size_t copy = page_size;  // difference page 1, the first entry's copy
    if (copy + ods::kPageHeaderSize > bytes) break;
    const uint8_t type = head[copy + ods::kPageTypeOffset];
    if (type < ods::kHeaderPage || type > ods::kScnPage) continue;
    if (ods::LoadU32(head + copy + ods::kPageNumberOffset) != first_named) continue;
    facts.difference_file = true;
    facts.difference_page_size = page_size;
    facts.difference_pages = entries;
    break;
  }
  return facts;
}

}  // namespace pagelore
