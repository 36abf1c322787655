#include "census/system_records.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace pagelore {
namespace {

using ods::LoadU16;
using ods::LoadU32;

// Names sit in fixed-width fields, so trailing blanks and zero bytes are cut; an all-blank field
// gives an empty string.
std::string TrimName(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A set bit means null, lowest bit first: field 10 is bit 2 of byte 1. An image too short to hold
// the bit counts as not null.
bool IsNull(const std::vector<uint8_t>& image, int field) {
  const size_t byte = static_cast<size_t>(field) / 8;
  return byte < image.size() && ((image[byte] >> (field % 8)) & 1);
}

// A name field the layout may not have (offset 0) or the image not reach; empty then or null.
std::string OptionalName(const std::vector<uint8_t>& image, size_t offset, int field,
                         size_t bytes) {
  if (offset == 0 || image.size() < offset + bytes || IsNull(image, field)) return {};
  return TrimName(image.data() + offset, bytes);
}

// Whether the image ends before a field the layout has.
bool Cut(const std::vector<uint8_t>& image, size_t offset, size_t bytes) {
  return offset != 0 && image.size() < offset + bytes;
}

// The schema and package fields at those offsets (0 where the layout has none).
NamePlace ReadPlace(const std::vector<uint8_t>& image, size_t schema, int schema_field,
                    size_t package, int package_field, size_t bytes) {
  return {OptionalName(image, schema, schema_field, bytes),
          OptionalName(image, package, package_field, bytes), Cut(image, schema, bytes),
          Cut(image, package, bytes)};
}

}  // namespace

// Unpacks run-length data led by signed control bytes: 3 copies the next three bytes, -5 repeats
// the next byte five times. Returns false when the input ends inside a run or the output would
// pass `limit`.
bool SystemRecords::Decompress(const uint8_t* in, size_t size, bool long_runs, size_t limit,
                               std::vector<uint8_t>& out) {
  out.clear();
  size_t i = 0;
  while (i < size) {
    const int control = static_cast<int8_t>(in[i++]);
    if (control >= 0) {
      const size_t n = static_cast<size_t>(control);
      if (n > size - i || out.size() + n > limit) return false;
      out.insert(out.end(), in + i, in + i + n);
      i += n;
      continue;
    }
    size_t run = static_cast<size_t>(-control);
    // With long runs, -1 and -2 announce a 16-bit or 32-bit length before the repeated byte;
    // without them they are plain runs of one and two.
    if (long_runs && control == -1) {
      if (size - i < 2) return false;
      run = LoadU16(in + i);
      i += 2;
    } else if (long_runs && control == -2) {
      if (size - i < 4) return false;
      run = LoadU32(in + i);
      i += 4;
    }
    // out.size() never exceeds limit, so the subtraction cannot wrap, even for a 32-bit run
    // length.
    if (i >= size || run > limit - out.size()) return false;
    out.insert(out.end(), run, in[i++]);
  }
  return true;
}

void SystemRecords::Begin(const ScanFormat& format) {
  *this = SystemRecords();
  page_size_ = format.page_size;
  if (format.layout == nullptr || format.layout->family == ods::OdsFamily::kOds8To11) return;
  layout_ = &ods::SystemRecordLayoutFor(format.layout->family, format.ods_minor);
  blob_header_ = &ods::BlobHeaderLayoutFor(format.layout->family);
  const ods::HeaderLayout& h = *format.layout;
  const size_t at = h.oldest_transaction;
  if (h.transaction_width == 8 && at + 8 <= format.header_bytes) {
    oldest_interesting_ = ods::LoadU64(format.header + at);
  } else if (at + 4 <= format.header_bytes) {
    oldest_interesting_ = LoadU32(format.header + at);
    const size_t high = h.transaction_high == ods::kAbsent ? ods::kAbsent : h.transaction_high + 2;
    if (high != ods::kAbsent && high + 2 <= format.header_bytes) {
      oldest_interesting_ |= uint64_t{LoadU16(format.header + high)} << 32;
    }
  }
}

void SystemRecords::Page(uint32_t number, const uint8_t* page, bool free) {
  if (layout_ == nullptr || free) return;
  const uint8_t type = page[ods::kPageTypeOffset];
  if (type == ods::kTransactionPage) {
    const size_t bytes = page_size_ - ods::kTipTransactionsOffset;
    if (!tips_complete_ || tip_bytes_ + bytes > kMaxKeptTipBytes) {
      tips_complete_ = false;
      tips_.clear();
      tips_.shrink_to_fit();
      return;
    }
    KeptTip tip{number, LoadU32(page + ods::kTipNextOffset),
                std::vector<uint8_t>(page + ods::kTipTransactionsOffset, page + page_size_)};
    tip_bytes_ += bytes;
    tips_.push_back(std::move(tip));
    return;
  }
  if (type != ods::kDataPage) return;
  // An encrypted page's relation id is encrypted too: any of them may hold names.
  if (page[ods::kPageFlagsOffset] & ods::kEncryptedPageFlag) {
    ++encrypted_pages_;
    return;
  }
  const uint16_t relation = LoadU16(page + ods::kDpgRelationOffset);
  if (relation != ods::kRelationIndices && relation != ods::kRelationRelations &&
      relation != ods::kRelationFormats) {
    return;
  }
  const uint32_t max_slots = (page_size_ - ods::kDpgSlotsOffset) / ods::kDpgSlotSize;
  const uint32_t count = std::min<uint32_t>(LoadU16(page + ods::kDpgCountOffset), max_slots);
  for (uint32_t line = 0; line < count; ++line) {
    const uint8_t* slot = page + ods::kDpgSlotsOffset + ods::kDpgSlotSize * line;
    const uint32_t offset = LoadU16(slot);
    const uint32_t length = LoadU16(slot + 2);
    if (offset == 0 || length == 0) continue;
    const uint16_t at_line = static_cast<uint16_t>(line);
    if (offset + length > page_size_) {
      problems_.push_back({RecordProblem::Kind::kPastPage, relation, number, at_line});
      continue;
    }
    const uint8_t* r = page + offset;
    if (length < ods::kRhdSize) {
      problems_.push_back({RecordProblem::Kind::kShortHeader, relation, number, at_line});
      continue;
    }
    const uint16_t flags = LoadU16(r + ods::kRhdFlagsOffset);
    if (flags & ods::kRecBlob) {
      // A format's descriptor: kept when all of it is here (level 0).
      if (relation == ods::kRelationFormats && length >= ods::kBlhSize &&
          blob_header_->Level(r, length) == 0) {
        const uint64_t record = uint64_t{LoadU32(page + ods::kDpgSequenceOffset)} *
                                    ods::RecordsPerDataPage(page_size_) +
                                line;
        format_blobs_[record] = {std::vector<uint8_t>(r + ods::kBlhSize, r + length),
                                 (flags & ods::kRecStreamBlob) != 0};
      }
      continue;
    }
    const size_t header = ods::RecordHeaderSize(flags);
    if (length < header) {
      problems_.push_back({RecordProblem::Kind::kShortHeader, relation, number, at_line});
      continue;
    }
    StoredRecord s{};
    s.relation = relation;
    s.flags = flags;
    s.page = number;
    s.line = at_line;
    s.transaction = LoadU32(r + ods::kRhdTransactionOffset);
    if (header >= ods::kRhdeSize) {
      s.transaction |= uint64_t{LoadU16(r + ods::kRhdeTransactionHighOffset)} << 32;
    }
    s.back_page = LoadU32(r + ods::kRhdBackPageOffset);
    s.back_line = LoadU16(r + ods::kRhdBackLineOffset);
    if (flags & ods::kRecIncomplete) {
      s.fragment_page = LoadU32(r + ods::kRhdfFragmentPageOffset);
      s.fragment_line = LoadU16(r + ods::kRhdfFragmentLineOffset);
    }
    s.data.assign(r + header, r + length);
    records_.push_back(std::move(s));
  }
}

// Binary search by page, then line. It relies on Page having been called with ascending page
// numbers, since records_ is never sorted. Null means the record was not kept.
const SystemRecords::StoredRecord* SystemRecords::Find(uint32_t page, uint16_t line) const {
  auto it = std::lower_bound(records_.begin(), records_.end(), std::pair{page, line},
                             [](const StoredRecord& r, const std::pair<uint32_t, uint16_t>& k) {
                               return std::pair{r.page, r.line} < k;
                             });
  return it != records_.end() && it->page == page && it->line == line ? &*it : nullptr;
}

// The inventory holds two bits per transaction, four to a byte: transaction 9 is in byte 2,
// shifted right by 2. Transactions below the oldest interesting one are taken as committed without
// a lookup; one the inventory does not cover is too, but is counted in undecided_.
int SystemRecords::State(uint64_t transaction) {
  if (transaction < oldest_interesting_) return ods::kTxCommitted;
  const uint64_t byte = transaction / 4;
  if (!tips_complete_ || byte >= tip_states_.size()) {
    ++undecided_;
    return ods::kTxCommitted;
  }
  return (tip_states_[byte] >> (2 * (transaction % 4))) & 3;
}

bool SystemRecords::Assemble(const StoredRecord& head, std::vector<const StoredRecord*>& pieces) {
  pieces.assign(1, &head);
  const StoredRecord* at = &head;
  size_t steps = 0;
  while (at->flags & ods::kRecIncomplete) {
    const StoredRecord* next = Find(at->fragment_page, at->fragment_line);
    if (next == nullptr || !(next->flags & ods::kRecFragment) || next->relation != head.relation) {
      problems_.push_back(
          {RecordProblem::Kind::kFragmentMissing, head.relation, head.page, head.line});
      return false;
    }
    // More fragments than records means the chain came back on itself.
    if (++steps > records_.size() || next == &head) {
      problems_.push_back(
          {RecordProblem::Kind::kFragmentLoop, head.relation, head.page, head.line});
      return false;
    }
    pieces.push_back(next);
    at = next;
  }
  return true;
}

bool SystemRecords::Image(const StoredRecord& primary, std::vector<uint8_t>& image) {
  const StoredRecord* version = &primary;
  std::set<const StoredRecord*> seen;
  while (State(version->transaction) != ods::kTxCommitted) {
    if (version->back_page == 0) return false;  // never committed: no record
    const StoredRecord* back = Find(version->back_page, version->back_line);
    if (back == nullptr) {
      problems_.push_back(
          {RecordProblem::Kind::kVersionMissing, primary.relation, primary.page, primary.line});
      return false;
    }
    if (!seen.insert(back).second) {
      problems_.push_back(
          {RecordProblem::Kind::kFragmentLoop, primary.relation, primary.page, primary.line});
      return false;
    }
    version = back;
  }
  if (version->flags & ods::kRecDeleted) return false;
  if (version != &primary && (version->flags & ods::kRecDelta)) {
    problems_.push_back(
        {RecordProblem::Kind::kDeltaVersion, primary.relation, primary.page, primary.line});
    return false;
  }
  std::vector<const StoredRecord*> pieces;
  if (!Assemble(*version, pieces)) return false;
  // Records of the system relations are far shorter: a longer image is taken as damage.
  const size_t limit = size_t{64} << 10;
  bool read = true;
  if (layout_->long_runs) {
    // From ODS 13.1 each fragment is packed on its own, and its header says whether it is.
    image.clear();
    std::vector<uint8_t> part;
    for (const StoredRecord* p : pieces) {
      if (p->flags & ods::kRecNotPacked) {
        part = p->data;
      } else if (!Decompress(p->data.data(), p->data.size(), true,
                             limit - std::min(limit, image.size()), part)) {
        read = false;
        break;
      }
      image.insert(image.end(), part.begin(), part.end());
    }
  } else {
    // Before, the fragments' bytes are one packed stream.
    std::vector<uint8_t> packed;
    for (const StoredRecord* p : pieces)
      packed.insert(packed.end(), p->data.begin(), p->data.end());
    read = Decompress(packed.data(), packed.size(), false, limit, image);
  }
  if (!read) {
    problems_.push_back(
        {RecordProblem::Kind::kCompression, primary.relation, primary.page, primary.line});
  }
  return read;
}

void SystemRecords::ReadRelation(const std::vector<uint8_t>& image, const StoredRecord& r) {
  const ods::SystemRecordLayout& l = *layout_;
  if (image.size() < l.relation_name + l.name_bytes) {
    problems_.push_back({RecordProblem::Kind::kShortImage, r.relation, r.page, r.line});
    return;
  }
  const uint16_t id = LoadU16(image.data() + l.relation_id);
  RelationName& n = relations_[id];
  n.name = TrimName(image.data() + l.relation_name, l.name_bytes);
  n.system_flag = ods::LoadS16(image.data() + l.relation_system_flag);
  n.place = ReadPlace(image, l.relation_schema, l.relation_schema_field, l.relation_package,
                      l.relation_package_field, l.name_bytes);
}

void SystemRecords::ReadIndex(const std::vector<uint8_t>& image, const StoredRecord& r) {
  const ods::SystemRecordLayout& l = *layout_;
  if (image.size() < l.index_inactive + 2) {
    problems_.push_back({RecordProblem::Kind::kShortImage, r.relation, r.page, r.line});
    return;
  }
  IndexName n;
  n.name = TrimName(image.data() + l.index_name, l.name_bytes);
  n.relation_name = TrimName(image.data() + l.index_relation_name, l.name_bytes);
  n.inactive =
      !IsNull(image, l.index_inactive_field) && ods::LoadS16(image.data() + l.index_inactive) != 0;
  n.place = ReadPlace(image, l.index_schema, l.index_schema_field, l.index_package,
                      l.index_package_field, l.name_bytes);
  const int16_t id = ods::LoadS16(image.data() + l.index_id);
  // Not yet given a slot, or past those the b-tree pages can name.
  if (id < 1 || id > static_cast<int>(ods::kIndexSlots)) return;
  index_rows_.push_back({static_cast<uint8_t>(id - 1), n});
}

void SystemRecords::ReadFormat(const std::vector<uint8_t>& image, const StoredRecord& r) {
  if (image.size() < ods::kFormatsFormatOffset + 2) {
    problems_.push_back({RecordProblem::Kind::kShortImage, r.relation, r.page, r.line});
    return;
  }
  const int16_t relation = ods::LoadS16(image.data() + ods::kFormatsRelationIdOffset);
  const int16_t format = ods::LoadS16(image.data() + ods::kFormatsFormatOffset);
  if (relation < 0 || format < 0) return;
  formats_[static_cast<uint16_t>(relation)].insert(static_cast<uint16_t>(format));
  // The format's length from its descriptor blob, where that is one of RDB$FORMATS' own.
  const size_t id = ods::kFormatsDescriptorOffset;
  constexpr uint8_t kDescriptorNull = 1 << 2;  // RDB$DESCRIPTOR is the third field
  if (image.size() < id + 8 || (image[0] & kDescriptorNull) != 0) return;
  if (LoadU16(image.data() + id) != ods::kRelationFormats) return;
  const uint64_t record = LoadU32(image.data() + id + 4) | uint64_t{image[id + 3]} << 32;
  auto blob = format_blobs_.find(record);
  if (blob == format_blobs_.end()) return;
  const auto& [stored, stream] = blob->second;
  std::vector<uint8_t> data;
  if (stream) {
    data = stored;
  } else {
    for (size_t at = 0; at + 2 <= stored.size();) {
      const size_t n = LoadU16(stored.data() + at);
      if (n > stored.size() - at - 2) return;  // a segment past the blob: damage
      data.insert(data.end(), stored.begin() + at + 2, stored.begin() + at + 2 + n);
      at += 2 + n;
    }
  }
  if (data.size() < 2) return;
  const size_t fields = LoadU16(data.data());
  if (fields == 0 || 2 + fields * ods::kDescriptorSize > data.size()) return;
  const uint8_t* last = data.data() + 2 + (fields - 1) * ods::kDescriptorSize;
  format_lengths_[{static_cast<uint16_t>(relation), static_cast<uint16_t>(format)}] =
      LoadU32(last + ods::kDescriptorOffsetOffset) + LoadU16(last + ods::kDescriptorLengthOffset);
}

void SystemRecords::End() {
  if (layout_ == nullptr) return;
  // The transaction inventory in chain order: from the page no other page names as next.
  if (tips_complete_ && !tips_.empty()) {
    std::set<uint32_t> named;
    for (const KeptTip& t : tips_) named.insert(t.next);
    const KeptTip* at = nullptr;
    for (const KeptTip& t : tips_) {
      if (!named.count(t.page)) {
        at = &t;
        break;
      }
    }
    size_t steps = 0;
    while (at != nullptr && steps++ < tips_.size()) {
      tip_states_.insert(tip_states_.end(), at->bits.begin(), at->bits.end());
      const uint32_t next = at->next;
      auto it = std::find_if(tips_.begin(), tips_.end(),
                             [&](const KeptTip& t) { return t.page == next; });
      at = next != 0 && it != tips_.end() ? &*it : nullptr;
    }
  }
  if (tip_states_.empty()) tips_complete_ = false;
  std::vector<uint8_t> image;
  for (const StoredRecord& r : records_) {
    if (r.flags & (ods::kRecChain | ods::kRecFragment)) continue;
    if (!Image(r, image)) continue;
    if (r.relation == ods::kRelationRelations) {
      ReadRelation(image, r);
    } else if (r.relation == ods::kRelationIndices) {
      ReadIndex(image, r);
    } else {
      ReadFormat(image, r);
    }
  }
  // From ODS 14 two tables may share a name in two schemas, or in one schema where one is a
  // package's; an index goes with the table of its own schema and package.
  std::map<std::tuple<std::string, std::string, std::string>, uint16_t> by_name;
  std::multimap<std::string, uint16_t> by_bare_name;
  for (const auto& [id, n] : relations_) {
    by_name[{n.place.schema, n.place.package, n.name}] = id;
    by_bare_name.insert({n.name, id});
  }
  for (auto& [slot, index] : index_rows_) {
    auto it = by_name.find({index.place.schema, index.place.package, index.relation_name});
    if (it != by_name.end()) {
      indexes_[{it->second, slot}] = index;
      continue;
    }
    // A schema or package one of the two records does not reach matches any, where that leaves
    // one table.
    const auto [from, to] = by_bare_name.equal_range(index.relation_name);
    size_t found = 0;
    uint16_t relation = 0;
    for (auto c = from; c != to; ++c) {
      if (index.place.Matches(relations_.at(c->second).place)) {
        ++found;
        relation = c->second;
      }
    }
    if (found == 1) indexes_[{relation, slot}] = index;
  }
  records_.clear();
  records_.shrink_to_fit();
  format_blobs_.clear();
  tips_.clear();
  tip_states_.clear();
}

}  // namespace pagelore
