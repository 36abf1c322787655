#include "census/record_sizes.h"

#include "census/ods.h"

namespace pagelore {
namespace {

uint64_t Aligned(uint64_t bytes) {
  return (bytes + 7) & ~uint64_t{7};
}

}  // namespace

void RecordSizes::Begin(const ScanFormat& format) {
  *this = RecordSizes();
  supported_ = format.layout != nullptr && format.layout->family != ods::OdsFamily::kOds8To11 &&
               format.page_size > ods::kDpgSlotsOffset;
  page_size_ = format.page_size;
  max_items_ = ods::RecordsPerDataPage(page_size_);
}

void RecordSizes::Page(uint32_t /*number*/, const uint8_t* page, bool free) {
  if (free) return;
  const uint8_t type = page[ods::kPageTypeOffset];
  ++pages_by_type_[type];
  if (!supported_ || type != ods::kDataPage) return;
  const uint8_t page_flags = page[ods::kPageFlagsOffset];
  const uint32_t count = ods::LoadU16(page + ods::kDpgCountOffset);
  if ((page_flags & ods::kEncryptedPageFlag) ||
      ods::kDpgSlotsOffset + size_t{ods::kDpgSlotSize} * count > page_size_) {
    ++unread_data_pages_;
    return;
  }
  // A table's data pages mostly come one after another: the map is asked again only when the
  // relation changes.
  const uint16_t relation = ods::LoadU16(page + ods::kDpgRelationOffset);
  if (last_ == nullptr || relation != last_relation_) {
    last_ = &relations_[relation];
    last_relation_ = relation;
  }
  // Worked on in a copy, written back after the page: the figures stay in registers, and each
  // record's step does not wait on the store of the one before.
  RelationRecordSizes r = *last_;
  if (page_flags & ods::kDpgOrphan) ++r.tail_pages;
  // Puts an item of `aligned` bytes (`reserve` more kept after it) on the page being filled.
  const auto rewrite = [&r, this](uint32_t aligned, uint32_t reserve) {
    // Firebird's test: the record fits beside the header, the slots (one more for it) and what
    // the records there take, each with its room kept.
    if (!(r.open_items > 0 && r.open_items < max_items_ &&
          uint64_t{aligned} + r.open_used + ods::kDpgSlotSize <= page_size_)) {
      ++r.rewritten_pages;
      r.open_used = static_cast<uint32_t>(ods::kDpgSlotsOffset);
      r.open_items = 0;
    }
    r.open_used += ods::kDpgSlotSize + aligned + reserve;
    ++r.open_items;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* slot = page + ods::kDpgSlotsOffset + ods::kDpgSlotSize * i;
    const uint32_t offset = ods::LoadU16(slot);
    const uint32_t length = ods::LoadU16(slot + 2);
    if (offset == 0 || length < ods::kRhdSize || offset + length > page_size_) continue;
    const uint16_t flags = ods::LoadU16(page + offset + ods::kRhdFlagsOffset);
    if (flags & ods::kRecBlob) {
      ++r.blobs;
      r.blob_bytes += length;
      rewrite(static_cast<uint32_t>(Aligned(length)), 0);
    } else if (flags & (ods::kRecFragment)) {
      continue;  // a tail: its page is counted whole
    } else if (flags & ods::kRecChain) {
      ++r.back_versions;
    } else if (flags & ods::kRecDeleted) {
      ++r.deleted;
    } else {
      const size_t header = ods::RecordHeaderSize(flags);
      const uint64_t data = length > header ? length - header : 0;
      ++r.records;
      r.record_bytes += data;
      // A fresh database's transaction numbers fit the short header.
      const uint64_t aligned = Aligned(ods::RecordHeaderSize(flags & ods::kRecIncomplete) + data);
      rewrite(static_cast<uint32_t>(aligned), kReservePerRecord);
    }
  }
  *last_ = r;
}

}  // namespace pagelore
