#include "census/table_facts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "census/btree_node.h"
#include "census/header_page.h"

namespace pagelore {
namespace {

using ods::LoadU16;
using ods::LoadU32;

// Bytes of a page that every data page header holds before its slots; the fill figures measure
// against the rest (Firebird's DPG_SIZE).
constexpr uint32_t kDataPageHeader = ods::kDpgSlotsOffset;
constexpr uint32_t kNoPage = std::numeric_limits<uint32_t>::max();
// A relation id no relation has, which the owner marks cannot hold (see Reference).
constexpr uint16_t kNoRelation = std::numeric_limits<uint16_t>::max();

int Bucket(uint64_t space, uint64_t room) {
  if (room == 0) return kFillBuckets - 1;
  const uint64_t b = space * kFillBuckets / room;
  return b >= kFillBuckets ? kFillBuckets - 1 : static_cast<int>(b);
}

// A 64-bit hash of a key and its length, eight bytes a step: equal keys give equal hashes. Each
// step is a bijection of the hash so far and of the word taken in (an odd multiplier, a
// right shift folded in), so two different keys of one length never hash alike; keys of
// different lengths do with a chance of about 2^-64. Every leaf page hashes two keys, and a
// byte a step (FNV-1a) took a multiplication's latency per byte.
// The first place in [low, high) where `below` is false; it is true before it and false after.
template <typename Below>
size_t FirstNotBelow(size_t low, size_t high, Below below) {
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (below(middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

uint64_t KeyHash(const uint8_t* key, size_t length) {
  const auto step = [](uint64_t h, uint64_t word) {
    h = (h ^ word) * 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 31);
  };
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (uint64_t{length} * 0x94d049bb133111ebull);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) h = step(h, ods::LoadU64(key + i));
  if (i < length) {
    uint64_t tail = 0;
    std::memcpy(&tail, key + i, length - i);
    h = step(h, tail);
  }
  return h;
}

// An ODS 14 index's flags and state in the flags of the earlier families.
uint8_t Ods14IndexFlags(uint16_t flags, uint8_t state) {
  auto out = static_cast<uint8_t>(flags & (ods::kIndexUnique | ods::kIndexDescending));
  if (flags & ods::kIndexForeignOds14) out |= ods::kIndexForeign;
  if (flags & ods::kIndexPrimaryOds14) out |= ods::kIndexPrimary;
  if (flags & ods::kIndexExpressionOds14) out |= ods::kIndexExpression;
  if (flags & ods::kIndexConditionOds14) out |= ods::kIndexCondition;
  if (state == ods::kIndexStateInProgress) out |= ods::kIndexInProgress;
  return out;
}

// Bytes a run-length compressed stream expands to; stops at its end, as the engine's own
// reading would fail there.
uint32_t ExpandedSize(const uint8_t* in, size_t size, bool long_runs) {
  uint64_t out = 0;
  size_t i = 0;
  if (!long_runs) {
    // Every record of every data page comes here: a step without a branch on the kind of run,
    // whose sign the processor cannot guess.
    while (i < size) {
      const int control = static_cast<int8_t>(in[i]);
      const bool literal = control >= 0;
      if (!literal && size - i < 2) break;  // a run without its byte
      out += static_cast<uint32_t>(literal ? control : -control);
      i += literal ? static_cast<size_t>(control) + 1 : 2;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(out, std::numeric_limits<uint32_t>::max()));
  }
  while (i < size) {
    const int control = static_cast<int8_t>(in[i++]);
    if (control >= 0) {
      out += static_cast<size_t>(control);
      i += static_cast<size_t>(control);
      continue;
    }
    uint64_t run = static_cast<uint64_t>(-control);
    if (long_runs && control == -1) {
      if (size - i < 2) break;
      run = LoadU16(in + i);
      i += 2;
    } else if (long_runs && control == -2) {
      if (size - i < 4) break;
      run = LoadU32(in + i);
      i += 4;
    }
    if (i >= size) break;
    ++i;
    out += run;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(out, std::numeric_limits<uint32_t>::max()));
}

// The data page sequence of a record number: the number divided by the records a data page can
// number (all of them on page 0 where that is 0). Every leaf node needs one, and a division is
// the slowest step of the walk: a number below 2^32 is divided by multiplying with the rounded-up
// reciprocal, exact for every such number and a divisor below 2^32.
class RecordPage {
 public:
  explicit RecordPage(uint32_t per_page)
      : per_page_(per_page), reciprocal_(per_page > 1 ? ~uint64_t{0} / per_page + 1 : 0) {}
  uint32_t Of(uint64_t record) const {
    if (per_page_ == 0) return 0;
    if (reciprocal_ != 0 && record <= std::numeric_limits<uint32_t>::max()) {
      return static_cast<uint32_t>((static_cast<unsigned __int128>(record) * reciprocal_) >> 64);
    }
    return static_cast<uint32_t>(record / per_page_);
  }

 private:
  uint32_t per_page_;
  uint64_t reciprocal_;  // ceil(2^64 / per_page_); 0 for a divisor of 0 or 1
};

}  // namespace

std::optional<double> TableFacts::AverageFill(uint32_t page_size) const {
  if (!fill_readable) return std::nullopt;
  if (data_pages == 0 || page_size <= kDataPageHeader) return 0.0;
  return static_cast<double>(total_space) * 100 /
         (static_cast<double>(data_pages) * (page_size - kDataPageHeader));
}

void TableCensus::Begin(const ScanFormat& format) {
  const bool keep_owners = keep_owners_;
  *this = TableCensus();
  keep_owners_ = keep_owners;
  supported_ = format.layout != nullptr && format.layout->family != ods::OdsFamily::kOds8To11 &&
               format.page_size > ods::kBtrNodesOffset;
  page_size_ = format.page_size;
  page_count_ = format.page_count;
  ods_major_ = format.ods_major;
  ods_minor_ = format.ods_minor;
  slots_per_pointer_page_ = ods::PointerPageSlots(page_size_);
  records_per_data_page_ = ods::RecordsPerDataPage(page_size_);
  first_page_ = format.first_page;
  if (!supported_) return;
  names_.Begin(format);
  long_runs_ = ods::SystemRecordLayoutFor(format.layout->family, format.ods_minor).long_runs;
  index_root_ = &ods::IndexRootLayoutFor(format.layout->family);
  blob_header_ = &ods::BlobHeaderLayoutFor(format.layout->family);
  free_bits_.assign((uint64_t{page_count_} + 63) / 64, 0);
  structure_bits_.assign(free_bits_.size(), 0);
  placed_bits_.assign(free_bits_.size(), 0);
  blob_bits_.assign(free_bits_.size(), 0);
  btree_pages_.Reset(first_page_, page_count_);
}

bool TableCensus::IsStructure(uint8_t type) {
  return type == ods::kHeaderPage || type == ods::kInventoryPage || type == ods::kTransactionPage ||
         type == ods::kIndexRootPage || type == ods::kGeneratorPage || type == ods::kScnPage;
}

namespace {

bool Bit(const std::vector<uint64_t>& bits, uint64_t at) {
  return at / 64 < bits.size() && ((bits[at / 64] >> (at % 64)) & 1);
}

void SetBit(std::vector<uint64_t>& bits, uint64_t at) {
  if (at / 64 < bits.size()) bits[at / 64] |= uint64_t{1} << (at % 64);
}

}  // namespace

bool TableCensus::PageBit(const std::vector<uint64_t>& bits, uint32_t page) const {
  return page >= first_page_ && Bit(bits, uint64_t{page} - first_page_);
}

bool TableCensus::IsFree(uint32_t page) const {
  return PageBit(free_bits_, page);
}

bool TableCensus::Unowned(uint32_t number) const {
  const uint64_t at = uint64_t{number} - first_page_;
  if (number < first_page_ || at >= pages_seen_) return false;
  return !Bit(free_bits_, at) && !Bit(structure_bits_, at) && !Bit(referenced_bits_, at);
}

std::vector<uint32_t> TableCensus::UnownedPages() const {
  std::vector<uint32_t> pages;
  for (uint64_t at = 0; at < pages_seen_; ++at) {
    if (!Bit(free_bits_, at) && !Bit(structure_bits_, at) && !Bit(referenced_bits_, at)) {
      pages.push_back(static_cast<uint32_t>(at + first_page_));
    }
  }
  return pages;
}

std::vector<uint32_t> TableCensus::PagesOf(uint16_t relation, std::optional<uint8_t> index) const {
  std::vector<uint32_t> pages;
  if (relation == kNoRelation) return pages;  // it owns none: see Reference
  const uint16_t mark = static_cast<uint16_t>(relation + 1);
  if (index) {
    // The pages its walk took: the accounting's, which on a damaged file may name another
    // index, and not every page that names it.
    btree_pages_.ForEach([&](uint32_t page, const BtreePageFact& f) {
      if (f.relation == relation && f.id == *index && PageBit(walked_bits_, page)) {
        pages.push_back(page);
      }
    });
    const size_t own = pages.size();
    for (const auto& [page, walk] : taken_by_other_) {
      if (walk.first == relation && walk.second == *index) pages.push_back(page);
    }
    std::inplace_merge(pages.begin(), pages.begin() + static_cast<ptrdiff_t>(own), pages.end());
    return pages;
  }
  for (uint64_t at = 0; at < owners_.size(); ++at) {
    if (owners_[at] == mark) pages.push_back(static_cast<uint32_t>(at + first_page_));
  }
  return pages;
}

void TableCensus::AddConflict(SpaceAccounting::Conflict::Kind kind, uint32_t page, uint32_t from) {
  ++accounting_.conflict_count;
  if (accounting_.conflicts.size() < SpaceAccounting::kMaxConflictsKept) {
    accounting_.conflicts.push_back({kind, page, from});
  }
}

bool TableCensus::Reference(uint32_t page, uint32_t from, uint8_t type, uint16_t owner) {
  const uint64_t at = uint64_t{page} - first_page_;
  if (page < first_page_ || at >= pages_seen_) return false;  // past the pages read
  // No relation has this id (RDB$RELATION_ID is a SMALLINT): only a damaged page names it, and
  // the owner marks, relation + 1, could not tell it from no owner.
  if (owner == kNoRelation) return false;
  // A table RDB$RELATIONS no longer lists (dropped, its pages not yet released) owns nothing:
  // its pages are the leaks the accounting is there to show.
  if (owners_known_ && !names_.Relations().count(owner)) return false;
  if (IsFree(page)) {
    AddConflict(SpaceAccounting::Conflict::Kind::kReferencedFree, page, from);
    return false;
  }
  uint64_t& word = referenced_bits_[at / 64];
  const uint64_t bit = uint64_t{1} << (at % 64);
  if (word & bit) {
    AddConflict(SpaceAccounting::Conflict::Kind::kReferencedTwice, page, from);
    return false;
  }
  word |= bit;
  ++referenced_by_type_[type];
  if (at < owners_.size()) owners_[at] = static_cast<uint16_t>(owner + 1);
  return true;
}

TableFacts& TableCensus::Table(uint16_t id) {
  // A table's pages mostly come one after another: the map is asked again only when the
  // relation changes (its nodes stay where they are).
  if (last_table_ != nullptr && last_table_->id == id) return *last_table_;
  TableFacts& t = tables_[id];
  t.id = id;
  last_table_ = &t;
  return t;
}

void TableCensus::Page(uint32_t number, const uint8_t* page, bool free) {
  if (!supported_) return;
  names_.Page(number, page, free);
  const uint8_t type = page[ods::kPageTypeOffset];
  const uint64_t at = uint64_t{number} - first_page_;
  ++pages_seen_;
  if (free) {
    SetBit(free_bits_, at);
  } else {
    ++in_use_by_type_[type];
    if (IsStructure(type)) SetBit(structure_bits_, at);
    last_used_ = number;
    any_used_ = true;
  }
  switch (type) {
    case ods::kPointerPage:
      ReadPointerPage(number, page, free);
      break;
    case ods::kDataPage:
      ReadDataPage(number, page, free);
      break;
    case ods::kIndexRootPage:
      ReadIndexRootPage(number, page, free);
      break;
    case ods::kBtreePage:
      // Every node is read: the page is asked for at once, not line by line.
      for (size_t at = 0; at < page_size_; at += 64) __builtin_prefetch(page + at);
      AddBtreePage(number, ReadBtreePage(page, free, btree_scratch_));
      break;
    case ods::kBlobPage:
      ReadBlobPage(number, page, free);
      break;
    default:
      break;
  }
}

void TableCensus::ReadPointerPage(uint32_t number, const uint8_t* page, bool free) {
  PointerPageFact f{};
  f.page = number;
  f.sequence = LoadU32(page + ods::kPpgSequenceOffset);
  f.next = LoadU32(page + ods::kPpgNextOffset);
  f.relation = LoadU16(page + ods::kPpgRelationOffset);
  f.free = free;
  uint32_t count = LoadU16(page + ods::kPpgCountOffset);
  if (count > slots_per_pointer_page_) {
    problems_.push_back({ChainProblem::Kind::kDamagedPage, number, 0});
    count = slots_per_pointer_page_;
  }
  f.first_slot = static_cast<uint32_t>(slots_.size());
  f.slot_count = count;
  const size_t flags_at = ods::kPpgPagesOffset + size_t{4} * slots_per_pointer_page_;
  for (uint32_t i = 0; i < count; ++i) {
    slots_.push_back(LoadU32(page + ods::kPpgPagesOffset + size_t{4} * i));
    const bool empty = flags_at + i < page_size_ && (page[flags_at + i] & ods::kPpgSlotEmpty);
    slot_bits_.push_back(empty ? kSlotEmpty : 0);
    slot_space_.push_back(0);
  }
  pointer_by_sequence_.emplace(std::pair{f.relation, f.sequence},
                               static_cast<uint32_t>(pointer_pages_.size()));
  pointer_pages_.push_back(f);
  if (!free) ++Table(f.relation).pointer_pages_in_use;
}

void TableCensus::ReadDataPage(uint32_t number, const uint8_t* page, bool free) {
  DataPageFact f{};
  f.page = number;
  f.flags = page[ods::kPageFlagsOffset];
  const bool encrypted = (f.flags & ods::kEncryptedPageFlag) != 0;
  if (encrypted) {
    f.state |= kDataFactEncrypted;
  } else {
    uint32_t count = LoadU16(page + ods::kDpgCountOffset);
    const uint32_t max_slots = (page_size_ - ods::kDpgSlotsOffset) / ods::kDpgSlotSize;
    if (count > max_slots) {
      problems_.push_back({ChainProblem::Kind::kDamagedPage, number, 0});
      count = max_slots;
    }
    // The page has just come from the disk: every record header's line is asked for while the
    // slots are summed, before the records are read, rather than waited for one by one.
    uint64_t space = uint64_t{count} * ods::kDpgSlotSize;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* slot = page + ods::kDpgSlotsOffset + ods::kDpgSlotSize * i;
      const uint32_t offset = LoadU16(slot);
      const uint32_t length = LoadU16(slot + 2);
      __builtin_prefetch(page + (offset < page_size_ ? offset : 0));
      space += (offset != 0 && length != 0) ? length : 0;
    }
    if (count == 0) f.state |= kDataFactEmpty;
    f.space = static_cast<uint16_t>(std::min<uint64_t>(space, 0xFFFF));
    f.state |=
        static_cast<uint8_t>(Bucket(space, page_size_ - kDataPageHeader) << kDataFactBucketShift);
    if (!free) ReadRecords(number, page, count, LoadU16(page + ods::kDpgRelationOffset));
  }
  f.relation = LoadU16(page + ods::kDpgRelationOffset);
  if (encrypted || !PlaceDataPage(f, LoadU32(page + ods::kDpgSequenceOffset))) {
    data_pages_.push_back(f);
  }
  if (!free && !encrypted) {
    TableFacts& t = Table(f.relation);
    ++t.data_pages_in_use;
    if (f.flags & ods::kDpgOrphan) ++t.orphan_pages;
  } else if (!free) {
    ++encrypted_data_pages_;
  }
}

void TableCensus::ReadRecords(uint32_t number, const uint8_t* page, uint32_t count,
                              uint16_t relation) {
  RecordFigures& figures = Table(relation).records;
  if (last_formats_ == nullptr || last_formats_relation_ != relation) {
    last_formats_ = &format_use_[relation];
    last_formats_relation_ = relation;
  }
  std::map<uint8_t, FormatUse>& formats = *last_formats_;
  const uint8_t page_flags = page[ods::kPageFlagsOffset];
  FormatUse* use = nullptr;  // the format of the last primary version read
  uint8_t use_format = 0;
  for (uint32_t line = 0; line < count; ++line) {
    const uint8_t* slot = page + ods::kDpgSlotsOffset + ods::kDpgSlotSize * line;
    const uint32_t offset = LoadU16(slot);
    const uint32_t length = LoadU16(slot + 2);
    if (offset == 0 || length == 0) continue;
    // A record past the page or shorter than a header is damage the checks report; its bytes
    // cannot be read.
    if (offset + length > page_size_ || length < ods::kRhdSize) continue;
    const uint8_t* r = page + offset;
    const uint16_t flags = LoadU16(r + ods::kRhdFlagsOffset);
    if (flags & ods::kRecBlob) {
      const uint8_t level = blob_header_->Level(r, length);
      const uint64_t blob_length = blob_header_->Length(r, length);
      // A damaged level past 2 counts as 2.
      const size_t by_level = std::min<size_t>(level, 2);
      ++figures.blobs_by_level[by_level];
      figures.blob_length_by_level[by_level] += blob_length;
      if (level == 0) continue;
      const uint32_t listed = length > ods::kBlhSize ? (length - ods::kBlhSize) / 4 : 0;
      figures.blob_pages_by_level[by_level] += listed;
      // Only a header whose page list fits its length gives pages an owner: a damaged one
      // would otherwise claim pages at random (and cost memory for each).
      const uint64_t per_page = page_size_ - ods::kBlpPagesOffset;
      const uint64_t per_list = level == 1 ? per_page : per_page * (per_page / 4);
      // Segment lengths share the pages with the data: up to two bytes more per byte.
      if (level > 2 || listed > 3 * (blob_length / per_list + 1)) continue;
      if (listed == 0) continue;
      const bool pointers = level != 1;
      if (blob_reference_runs_.empty() || blob_reference_runs_.back().from != number ||
          blob_reference_runs_.back().pointers != pointers) {
        blob_reference_runs_.push_back(
            {static_cast<uint32_t>(blob_referenced_.size()), number, relation, pointers});
      }
      for (uint32_t i = 0; i < listed; ++i) {
        blob_referenced_.push_back(LoadU32(r + ods::kBlhPageOffset + size_t{4} * i));
      }
      continue;
    }
    const size_t header = ods::RecordHeaderSize(flags);
    if (length < header) continue;
    // Most records are whole primary versions with no older one, of the format of the record
    // before: they are counted, and nothing about them is kept.
    if (!(flags & (ods::kRecChain | ods::kRecFragment | ods::kRecIncomplete)) && use != nullptr &&
        r[ods::kRhdFormatOffset] == use_format && use->length != 0 &&
        LoadU32(r + ods::kRhdBackPageOffset) == 0) {
      ++figures.records;
      figures.record_space += length - ods::kRhdSize;
      ++use->records;
      continue;
    }
    const uint32_t back_page = LoadU32(r + ods::kRhdBackPageOffset);
    const uint16_t back_line = LoadU16(r + ods::kRhdBackLineOffset);
    const uint8_t format = r[ods::kRhdFormatOffset];
    const bool primary = !(flags & (ods::kRecChain | ods::kRecFragment));
    const bool incomplete = (flags & ods::kRecIncomplete) != 0;
    // The records of a page mostly share one format: the map is asked again only when it changes.
    if (primary && (use == nullptr || format != use_format)) {
      use = &formats[format];
      use_format = format;
    }
    // Every record of a format expands to the format's length: only the first whole one of each
    // is expanded, and the pieces of big records, whose head and fragments are summed at End.
    // The others' bytes past the header are never read.
    uint32_t unpacked = 0;
    if ((flags & ods::kRecFragment) || (primary && (incomplete || use->length == 0))) {
      unpacked = (long_runs_ && (flags & ods::kRecNotPacked))
                     ? static_cast<uint32_t>(length - header)
                     : ExpandedSize(r + header, length - header, long_runs_);
    }
    const auto keep = [&] {
      const RecordLinkFact link(number, static_cast<uint16_t>(line), static_cast<uint16_t>(length),
                                flags, back_page, back_line);
      if (!AddLink(number, relation, page_flags, count == 1, link)) return;
      if (link.BackKind() == RecordLinkFact::Back::kFar) {
        far_backs_.push_back({static_cast<uint32_t>(links_.size() - 1), back_page});
      }
      // A big record's pieces keep what they expand to, and so does the first whole record of a
      // format, which a damaged fragment pointer may name.
      if (!incomplete && !(flags & ods::kRecFragment) && unpacked == 0) return;
      AddPiece(incomplete ? LoadU32(r + ods::kRhdfFragmentPageOffset) : 0,
               incomplete ? LoadU16(r + ods::kRhdfFragmentLineOffset) : 0, unpacked, format);
    };
    if (!primary) {
      keep();
      continue;
    }
    // A primary version: what the tool counts from the record alone; its chains at End.
    ++figures.records;
    figures.record_space += length - (incomplete ? ods::kRhdfSize : ods::kRhdSize);
    ++use->records;
    if (!incomplete && use->length == 0) use->length = unpacked;
    if (incomplete || back_page != 0) keep();
  }
}

RecordLinkFact::RecordLinkFact(uint32_t page, uint16_t line, uint16_t length, uint16_t flags,
                               uint32_t back_page, uint16_t back_line) {
  static_assert(kLargestPageSize <= 0x10000 &&
                (kLargestPageSize - ods::kDpgSlotsOffset) / ods::kDpgSlotSize <= kLineMask);
  Back back = Back::kNone;
  const int64_t distance = int64_t{back_page} - page;
  if (back_page != 0 && back_line <= kLineMask) {
    back = distance >= kNearest && distance <= kFarthest ? Back::kNear : Back::kFar;
  }
  bits_ = (line & kLineMask) | uint64_t{back_line & kLineMask} << kBackLineShift |
          static_cast<uint64_t>((flags & kKeptFlags) >> 1) << kFlagsShift |
          uint64_t{static_cast<uint8_t>(back)} << kBackShift |
          (back == Back::kNear ? (static_cast<uint64_t>(distance) & 0x7FFF) << kDistanceShift : 0) |
          uint64_t{length} << kLengthShift;
}

bool TableCensus::AddLink(uint32_t page, uint16_t relation, uint8_t page_flags, bool alone,
                          const RecordLinkFact& link) {
  if (links_.size() >= UINT32_MAX) return false;  // their places are 32 bits
  const size_t at = link_pages_.size();
  // The page's first link opens its entry; a page out of order or range, or met again, keeps
  // none. The pages are found by a bit each, set aside with the first link: a swept database
  // may have none.
  if (at == 0 && links_.empty()) link_pages_.Reset(first_page_, page_count_);
  if (at == 0 || last_link_visit_ != pages_seen_) {
    LinkPageFact on{static_cast<uint32_t>(links_.size()), relation, page_flags, alone};
    if (!link_pages_.push_back(page, on)) return false;
    last_link_visit_ = pages_seen_;
  }
  links_.push_back(link);
  return true;
}

void TableCensus::AddPiece(uint32_t fragment_page, uint16_t fragment_line, uint32_t unpacked,
                           uint8_t format) {
  pieces_.push_back(
      {static_cast<uint32_t>(links_.size() - 1), fragment_page, unpacked, fragment_line, format});
}

void TableCensus::ReadBlobPage(uint32_t number, const uint8_t* page, bool /*free*/) {
  SetBit(blob_bits_, uint64_t{number} - first_page_);
  // Only what a level 2 blob's pointer page lists needs keeping; of the others, that they are
  // blob pages.
  const uint8_t flags = page[ods::kPageFlagsOffset];
  if (!(flags & ods::kBlpPointersFlag)) return;
  BlobPageFact f;
  f.page = number;
  if (!(flags & ods::kEncryptedPageFlag)) {
    const uint32_t fit = (page_size_ - static_cast<uint32_t>(ods::kBlpPagesOffset)) / 4;
    const uint32_t listed = std::min<uint32_t>(LoadU16(page + ods::kBlpLengthOffset) / 4, fit);
    f.first_listed = static_cast<uint32_t>(blob_lists_.size());
    f.listed = static_cast<uint16_t>(listed);
    for (uint32_t i = 0; i < listed; ++i) {
      blob_lists_.push_back(LoadU32(page + ods::kBlpPagesOffset + size_t{4} * i));
    }
  }
  blob_pages_.push_back(f);
}

void TableCensus::ReadIndexRootPage(uint32_t number, const uint8_t* page, bool free) {
  if (free) return;
  const uint16_t relation = LoadU16(page + ods::kIrtRelationOffset);
  TableFacts& t = Table(relation);
  if (t.index_root_page != 0) {
    problems_.push_back({ChainProblem::Kind::kDamagedPage, number, t.index_root_page});
    return;
  }
  t.index_root_page = number;
  const ods::IndexRootLayout& irt = *index_root_;
  uint32_t count = LoadU16(page + ods::kIrtCountOffset);
  const uint32_t fit = (page_size_ - irt.descriptors) / irt.descriptor_size;
  if (count > fit) {
    problems_.push_back({ChainProblem::Kind::kDamagedPage, number, 0});
    count = fit;
  }
  // A b-tree page names its index in one byte (Firebird writes the slot modulo 256), and the
  // names are read for those 256 slots: a slot past them would take the pages and the name of
  // the slot 256 below. Only a damaged count, or a table of more than 256 indexes on pages of
  // 8 KiB or more, reaches past them.
  count = std::min(count, ods::kIndexSlots);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* d = page + irt.descriptors + irt.descriptor_size * i;
    uint8_t flags = 0;
    uint32_t root = 0;
    if (irt.state == ods::kAbsent) {
      flags = d[irt.flags];
      // While an index is being built its root field holds a transaction's high word.
      root = (flags & ods::kIndexInProgress) ? 0 : LoadU32(d + irt.root_page);
    } else {
      flags = Ods14IndexFlags(LoadU16(d + irt.flags), d[irt.state]);
      // The page field is the root in every state but an unused slot's (Firebird's getRoot).
      root = d[irt.state] == ods::kIndexStateUnused ? 0 : LoadU32(d + irt.root_page);
    }
    if (root == 0) continue;
    IndexFacts index;
    index.id = static_cast<uint8_t>(i);
    index.flags = flags;
    index.root_page = root;
    t.indexes.push_back(index);
  }
}

BtreePageFact TableCensus::ReadBtreePage(const uint8_t* page, bool free,
                                         BtreeScratch& scratch) const {
  BtreePageFact f{};
  f.sibling = LoadU32(page + ods::kBtrSiblingOffset);
  const uint8_t pag_flags = page[ods::kPageFlagsOffset];
  if (free) f.flags |= kBtreeFactFree;
  if (pag_flags & ods::kBtrReleasedFlag) {
    f.flags |= kBtreeFactReleased;
  }
  if (pag_flags & ods::kEncryptedPageFlag) {
    f.flags |= kBtreeFactEncrypted;
    return f;
  }
  f.relation = LoadU16(page + ods::kBtrRelationOffset);
  f.id = page[ods::kBtrIdOffset];
  f.level = page[ods::kBtrLevelOffset];
  const size_t first = ods::kBtrNodesOffset + LoadU16(page + ods::kBtrJumpSizeOffset);
  const bool leaf = f.level == 0;
  if (!leaf) {
    BtreeNode node;
    if (!ReadNode(page, first, page_size_, false, node)) f.flags |= kBtreeFactDamaged;
    f.child = node.kind == ods::kBtnEndLevel ? 0 : node.child;
  } else {
    // A large index is millions of nodes: each one costs a few additions, its duplicate runs
    // counted by selects rather than branches the processor cannot guess. Only the last key is
    // rebuilt, at the end, from where each node's bytes lie. A first node with a prefix would need
    // the previous page's key, which Firebird never writes: its unknown bytes count as zero.
    const size_t key_room = ods::MaxIndexKeyLength(page_size_) + 1;
    std::vector<uint64_t>& pieces = scratch.pieces;  // prefix | length << 16 | data << 32
    if (pieces.size() != page_size_ / 2 + 1) pieces.resize(page_size_ / 2 + 1);
    uint32_t key_length = 0;
    bool in_lead = true;
    uint32_t lead_run = 0;
    uint32_t max_run = 0;
    uint32_t run = 0;
    uint32_t prior_page = 0;
    uint32_t page_changes = 0;
    uint32_t dups = 0;
    uint32_t prefix_sum = 0;
    uint32_t data_sum = 0;
    uint32_t specials = 0;
    size_t at = first;
    uint32_t nodes = 0;
    uint32_t applied = 0;  // nodes whose key was taken: all but a damaged last one
    const RecordPage per_page(records_per_data_page_);
    // The node near the page's end goes through its own copy: the one of every other node stays
    // in registers, its address never taken by a call.
    BtreeNode node;
    BtreeNode near_end;
    for (;;) {
      bool read;
      if (at + kLeafNodeMaxHeader <= page_size_) [[likely]] {
        read = ReadLeafNodeUnchecked(page, at, page_size_, node);
      } else {
        read = ReadNode(page, at, page_size_, true, near_end);
        node = near_end;
      }
      if (!read) {
        f.flags |= kBtreeFactDamaged;
        break;
      }
      if (node.kind == ods::kBtnEndLevel) {
        f.flags |= kBtreeFactEndLevel;
        break;
      }
      if (node.kind == ods::kBtnEndBucket) break;
      ++nodes;
      prefix_sum += node.prefix;
      data_sum += node.length;
      // Firebird's packed length: one byte for the node, one or two each for a prefix and a
      // length that need them.
      specials +=
          1 + (node.prefix > 0) + (node.prefix > 127) + (node.length > 1) + (node.length > 127);
      at = node.next;
      const uint32_t l = node.prefix + node.length;
      if (l > key_room) {
        f.flags |= kBtreeFactDamaged;
        break;
      }
      const uint32_t record_page = per_page.Of(node.record);
      if (nodes == 1) {
        f.first_record_page = record_page;
        f.first_key_hash = node.prefix == 0 ? KeyHash(page + node.data, node.length) : 0;
      } else {
        page_changes += record_page != prior_page;
        const bool dup = node.length == 0 && l == key_length;
        dups += dup;
        // A run of duplicates ends at a node that is not one: the first such run is the lead.
        const bool ends = !dup;
        lead_run = ends && in_lead ? run : lead_run;
        max_run = std::max(max_run, ends && !in_lead ? run : 0);
        in_lead = in_lead && dup;
        run = dup ? run + 1 : 0;
      }
      prior_page = record_page;
      pieces[applied++] = node.prefix | uint64_t{node.length} << 16 | uint64_t{node.data} << 32;
      key_length = l;
    }
    f.nodes = static_cast<uint16_t>(nodes);
    f.total_length = static_cast<uint16_t>(at - first);
    f.prefix_length = prefix_sum;
    f.data_length = static_cast<uint16_t>(data_sum);
    f.packed_length = static_cast<uint16_t>(specials + data_sum);
    f.page_changes = static_cast<uint16_t>(page_changes);
    f.inner_dups = static_cast<uint16_t>(dups);
    if (in_lead) {
      f.flags |= kBtreeFactAllInnerDup;
      f.lead_run = f.trail_run = static_cast<uint16_t>(run);
    } else {
      f.lead_run = static_cast<uint16_t>(lead_run);
      f.inner_max_run = static_cast<uint16_t>(std::max(max_run, run));
      f.trail_run = static_cast<uint16_t>(run);
    }
    if (nodes > 0) {
      f.last_record_page = prior_page;
      // The last key's bytes from the last node back: a node gives the bytes from its prefix up
      // to where a later node's prefix began. The trailing duplicates give none (their prefix is
      // the whole key), and on a page of one key they are all of its nodes: they are not visited.
      std::vector<uint8_t>& key = scratch.key;
      if (key.size() != key_room) key.resize(key_room);
      std::memset(key.data(), 0, key_length);
      uint32_t need = key_length;
      const uint64_t* taken = pieces.data();
      for (uint32_t i = applied - run; i-- > 0 && need > 0;) {
        const uint32_t prefix = static_cast<uint16_t>(taken[i]);
        if (prefix >= need) continue;
        const uint32_t length = static_cast<uint16_t>(taken[i] >> 16);
        const uint32_t data = static_cast<uint32_t>(taken[i] >> 32);
        std::memcpy(key.data() + prefix, page + data, std::min(need, prefix + length) - prefix);
        need = prefix;
      }
      f.last_key_hash = KeyHash(key.data(), key_length);
    }
    // Fill: bytes in use after the header and jump table, of the room after them.
    const uint32_t length = LoadU16(page + ods::kBtrLengthOffset);
    if (length < first || first >= page_size_) {
      f.flags |= kBtreeFactDamaged;
      f.fill_bucket = kFillBuckets - 1;
    } else {
      f.fill_bucket = static_cast<uint8_t>(Bucket(length - first, page_size_ - first));
    }
  }
  return f;
}

void TableCensus::AddBtreePage(uint32_t number, const BtreePageFact& f) {
  if (!(f.flags & kBtreeFactFree)) {
    if (f.flags & kBtreeFactReleased) ++released_btree_pages_;
    if (f.flags & kBtreeFactEncrypted) ++encrypted_btree_pages_;
  }
  btree_pages_.push_back(number, f);
}

bool TableCensus::PlaceDataPage(const DataPageFact& fact, uint32_t sequence) {
  if (slots_per_pointer_page_ == 0) return false;
  const uint32_t slot = sequence % slots_per_pointer_page_;
  const uint32_t group = sequence / slots_per_pointer_page_;
  const auto place = [&](size_t index) {
    const PointerPageFact& p = pointer_pages_[index];
    if (slot >= p.slot_count) return false;
    const size_t at = size_t{p.first_slot} + slot;
    if (slots_[at] != fact.page || (slot_bits_[at] & kDataFactPlaced)) return false;
    slot_space_[at] = fact.space;
    slot_bits_[at] |= static_cast<uint8_t>(kDataFactPlaced | (fact.flags & kPlacedPageFlags));
    SetBit(placed_bits_, uint64_t{fact.page} - first_page_);
    last_placer_ = index;
    return true;
  };
  // Mostly the pointer page the data page before went into, else the map's. Where two pointer
  // pages claim one place, which one takes the page does not matter: End finds it from either.
  if (last_placer_ < pointer_pages_.size()) {
    const PointerPageFact& p = pointer_pages_[last_placer_];
    if (p.relation == fact.relation && p.sequence == group && place(last_placer_)) return true;
  }
  const auto [first, last] = pointer_by_sequence_.equal_range({fact.relation, group});
  for (auto it = first; it != last; ++it) {
    if (place(it->second)) return true;
  }
  return false;
}

const DataPageFact* TableCensus::DataPageOf(uint32_t page, size_t slot, uint16_t relation,
                                            DataPageFact& scratch) {
  const auto from_slot = [&](size_t at, uint16_t owner) {
    scratch.page = page;
    scratch.relation = owner;
    scratch.space = slot_space_[at];
    scratch.flags = slot_bits_[at] & kPlacedPageFlags;
    // A page without record slots has no space in use; any other has its slots'.
    scratch.state = static_cast<uint8_t>((scratch.space == 0 ? kDataFactEmpty : 0) |
                                         Bucket(scratch.space, page_size_ - kDataPageHeader)
                                             << kDataFactBucketShift);
    return &scratch;
  };
  // A page is placed only in a slot of its own relation.
  if (slot_bits_[slot] & kDataFactPlaced) return from_slot(slot, relation);
  if (const DataPageFact* d = FindData(page)) return d;
  if (!PageBit(placed_bits_, page)) return nullptr;
  // A page two slots name (damage): found once in the slot it was placed in.
  if (!placed_slot_built_) {
    placed_slot_built_ = true;
    for (const PointerPageFact& p : pointer_pages_) {
      for (size_t at = p.first_slot; at < size_t{p.first_slot} + p.slot_count; ++at) {
        if (slot_bits_[at] & kDataFactPlaced) {
          placed_slot_.emplace(slots_[at], std::pair{at, p.relation});
        }
      }
    }
  }
  const auto it = placed_slot_.find(page);
  return it == placed_slot_.end() ? nullptr : from_slot(it->second.first, it->second.second);
}

const DataPageFact* TableCensus::FindData(uint32_t page) const {
  return data_pages_.Find(page);
}

const BtreePageFact* TableCensus::FindBtree(uint32_t page) const {
  return btree_pages_.Find(page);
}

const BlobPageFact* TableCensus::FindBlob(uint32_t page) const {
  return blob_pages_.Find(page);
}

bool TableCensus::IsBlobPage(uint32_t page) const {
  return PageBit(blob_bits_, page);
}

TableCensus::LinkAt TableCensus::FindLink(uint32_t page, uint16_t line) const {
  const size_t at = link_pages_.IndexOf(page);
  if (at == link_pages_.kNone) return {};
  const LinkPageFact& on = link_pages_[at];
  // The page's links, in line order.
  const size_t end = at + 1 < link_pages_.size() ? link_pages_[at + 1].first : links_.size();
  const size_t low =
      FirstNotBelow(on.first, end, [&](size_t i) { return links_[i].Line() < line; });
  if (low >= end || links_[low].Line() != line) return {};
  return {low, page, &on, &links_[low]};
}

uint32_t TableCensus::BackPage(const LinkAt& at) const {
  switch (at.link->BackKind()) {
    case RecordLinkFact::Back::kNone:
      return 0;
    case RecordLinkFact::Back::kNear:
      return at.link->NearBackPage(at.page);
    case RecordLinkFact::Back::kFar:
      break;
  }
  const size_t low =
      FirstNotBelow(0, far_backs_.size(), [&](size_t i) { return far_backs_[i].link < at.index; });
  return low < far_backs_.size() && far_backs_[low].link == at.index ? far_backs_[low].page : 0;
}

const RecordPieceFact* TableCensus::PieceOf(size_t link) const {
  const size_t low =
      FirstNotBelow(0, pieces_.size(), [&](size_t i) { return pieces_[i].link < link; });
  return low < pieces_.size() && pieces_[low].link == link ? &pieces_[low] : nullptr;
}

void TableCensus::End(bool /*complete*/) {
  if (!supported_) return;
  referenced_bits_.assign(free_bits_.size(), 0);
  if (keep_owners_) {
    owners_.assign(pages_seen_, 0);
    walked_bits_.assign(free_bits_.size(), 0);
  }
  join_bytes_ =
      pointer_pages_.capacity() * sizeof(PointerPageFact) + slots_.capacity() * sizeof(uint32_t) +
      slot_bits_.capacity() + slot_space_.capacity() * sizeof(uint16_t) +
      placed_bits_.capacity() * sizeof(uint64_t) + data_pages_.capacity() * sizeof(DataPageFact) +
      btree_pages_.capacity() * sizeof(BtreePageFact) + btree_pages_.IndexBytes() +
      links_.capacity() * sizeof(RecordLinkFact) + link_pages_.capacity() * sizeof(LinkPageFact) +
      link_pages_.IndexBytes() + pieces_.capacity() * sizeof(RecordPieceFact) +
      far_backs_.capacity() * sizeof(FarBack) + (links_.size() + 63) / 64 * sizeof(uint64_t) +
      blob_pages_.capacity() * sizeof(BlobPageFact) + blob_bits_.capacity() * sizeof(uint64_t) +
      blob_lists_.capacity() * sizeof(uint32_t) + blob_referenced_.capacity() * sizeof(uint32_t) +
      blob_reference_runs_.capacity() * sizeof(BlobReferenceRun) +
      (free_bits_.capacity() + referenced_bits_.capacity() + structure_bits_.capacity()) *
          sizeof(uint64_t) +
      owners_.capacity() * sizeof(uint16_t) + walked_bits_.capacity() * sizeof(uint64_t);
  // Index pages by level, released ones apart, for every relation and index id they carry.
  btree_pages_.ForEach([&](uint32_t, const BtreePageFact& f) {
    if (f.flags & (kBtreeFactFree | kBtreeFactEncrypted)) return;
    TableFacts& t = Table(f.relation);
    auto it = std::find_if(t.indexes.begin(), t.indexes.end(),
                           [&](const IndexFacts& i) { return i.id == f.id; });
    if (it == t.indexes.end()) {
      IndexFacts index;
      index.id = f.id;
      t.indexes.push_back(index);
      it = t.indexes.end() - 1;
    }
    if (f.flags & kBtreeFactReleased) {
      ++it->released_pages;
      return;
    }
    if (it->pages_by_level.size() <= f.level) it->pages_by_level.resize(f.level + 1u, 0);
    ++it->pages_by_level[f.level];
  });
  for (auto& [id, t] : tables_) {
    std::sort(t.indexes.begin(), t.indexes.end(),
              [](const IndexFacts& a, const IndexFacts& b) { return a.id < b.id; });
  }
  names_.End();
  owners_known_ =
      names_.EncryptedPages() == 0 && names_.Problems().empty() && !names_.Relations().empty();
  JoinPointerChains();
  JoinIndexes();
  JoinRecords();
  JoinBlobs();
  Account();
  AttachNames();
}

int64_t TableCensus::FollowFragments(TableFacts& table, const LinkAt& head, uint64_t& unpacked) {
  RecordFigures& figures = table.records;
  int64_t space = 0;
  uint64_t fragments = 0;
  LinkAt at = head;
  while (at.link->Flags() & ods::kRecIncomplete) {
    const RecordPieceFact* piece = PieceOf(at.index);
    if (piece == nullptr) break;
    const LinkAt next = FindLink(piece->fragment_page, piece->fragment_line);
    if (next.link == nullptr || next.on->relation != table.id || !FirstVisit(next.index)) break;
    if ((next.on->page_flags & (ods::kDpgOrphan | ods::kDpgFull)) && next.on->alone) {
      ++figures.big_record_pages;
    }
    // A big record's tail pages are listed by no pointer page: its fragments own them.
    if ((next.on->page_flags & ods::kDpgOrphan) &&
        Reference(next.page, at.page, ods::kDataPage, table.id)) {
      ++table.owned.data;
      ++table.owned.orphan;
    }
    space += int64_t{next.link->Length()} - static_cast<int64_t>(ods::kRhdfSize);
    const RecordPieceFact* next_piece = PieceOf(next.index);
    if (next_piece != nullptr) unpacked += next_piece->unpacked;
    ++fragments;
    at = next;
  }
  figures.fragments += fragments;
  figures.fragment_space += static_cast<uint64_t>(space);
  figures.max_fragments = std::max(figures.max_fragments, fragments);
  return space;
}

int64_t TableCensus::FollowVersions(TableFacts& table, const LinkAt& head) {
  RecordFigures& figures = table.records;
  int64_t space = 0;
  uint64_t versions = 0;
  uint32_t page = BackPage(head);
  uint16_t line = head.link->BackLine();
  while (page != 0) {
    const LinkAt next = FindLink(page, line);
    if (next.link == nullptr || next.on->relation != table.id || !FirstVisit(next.index)) break;
    space += next.link->Length();
    ++figures.versions;
    ++versions;
    if (next.link->Flags() & ods::kRecIncomplete) {
      uint64_t unpacked = 0;
      space -= static_cast<int64_t>(ods::kRhdfSize);
      space += FollowFragments(table, next, unpacked);
    } else {
      space -= static_cast<int64_t>(ods::kRhdSize);
    }
    page = BackPage(next);
    line = next.link->BackLine();
  }
  figures.max_versions = std::max(figures.max_versions, versions);
  return space;
}

bool TableCensus::FirstVisit(size_t index) {
  if (Bit(visited_bits_, index)) return false;
  SetBit(visited_bits_, index);
  visited_.push_back(static_cast<uint32_t>(index));
  return true;
}

void TableCensus::JoinRecords() {
  // Each record's walk marks the links it passes, so that a chain that comes back on itself
  // ends there, and no walk costs more than its own links; the marks go when the walk ends.
  visited_bits_.assign((links_.size() + 63) / 64, 0);
  size_t next_page = 0;
  link_pages_.ForEach([&](uint32_t page, const LinkPageFact& on) {
    ++next_page;
    const size_t end =
        next_page < link_pages_.size() ? link_pages_[next_page].first : links_.size();
    for (size_t i = on.first; i < end; ++i) {
      const RecordLinkFact& link = links_[i];
      if (link.Flags() & (ods::kRecChain | ods::kRecFragment)) continue;
      const LinkAt head{i, page, &on, &link};
      FirstVisit(i);
      TableFacts& t = Table(on.relation);
      if (link.Flags() & ods::kRecIncomplete) {
        const RecordPieceFact* piece = PieceOf(i);
        uint64_t unpacked = piece != nullptr ? piece->unpacked : 0;
        t.records.record_space += static_cast<uint64_t>(FollowFragments(t, head, unpacked));
        FormatUse& use = format_use_[on.relation][piece != nullptr ? piece->format : 0];
        if (use.length == 0) use.length = static_cast<uint32_t>(unpacked);
      }
      if (link.BackKind() != RecordLinkFact::Back::kNone) {
        t.records.version_space += static_cast<uint64_t>(FollowVersions(t, head));
      }
      for (const uint32_t v : visited_) visited_bits_[v / 64] &= ~(uint64_t{1} << (v % 64));
      visited_.clear();
    }
  });
  // A record's unpacked length is its format's length; only formats RDB$FORMATS lists count.
  // The length is the one RDB$FORMATS gives, as Firebird's tool takes it (its last field's
  // offset plus length: for a computed last field, whose offset is 0, that field's length).
  // Where the descriptor cannot be read, the length the format's first whole record expands to
  // stands in: that differs for a computed last field, and from ODS 13.1 for a record under 9
  // bytes, stored as it is with the engine's padding.
  for (auto& [id, t] : tables_) {
    auto formats = names_.Formats().find(id);
    if (formats == names_.Formats().end()) continue;
    t.records.total_formats = formats->second.size();
    auto used = format_use_.find(id);
    if (used == format_use_.end()) continue;
    for (const auto& [format, use] : used->second) {
      if (!formats->second.count(format)) continue;
      ++t.records.used_formats;
      const auto known = names_.FormatLengths().find({id, format});
      const uint64_t length = known != names_.FormatLengths().end() ? known->second : use.length;
      t.records.format_space += use.records * length;
    }
  }
  if (encrypted_data_pages_ > 0) {
    for (auto& [id, t] : tables_) t.records.readable = false;
  }
  visited_bits_ = {};
  visited_ = {};
}

void TableCensus::JoinBlobs() {
  for (size_t run = 0; run < blob_reference_runs_.size(); ++run) {
    const BlobReferenceRun& r = blob_reference_runs_[run];
    const size_t end = run + 1 < blob_reference_runs_.size() ? blob_reference_runs_[run + 1].first
                                                             : blob_referenced_.size();
    TableFacts& t = Table(r.relation);
    for (size_t i = r.first; i < end; ++i) {
      const uint32_t blob = blob_referenced_[i];
      if (!IsBlobPage(blob)) continue;
      if (Reference(blob, r.from, ods::kBlobPage, r.relation)) ++t.owned.blob;
      if (!r.pointers) continue;
      // A level 2 blob: the tool counts the pages each of its pointer pages lists.
      const BlobPageFact* page = FindBlob(blob);
      if (page == nullptr) continue;  // a blob page listing nothing
      t.records.blob_pages_by_level[2] += page->listed;
      for (uint32_t k = 0; k < page->listed; ++k) {
        const uint32_t listed = blob_lists_[page->first_listed + k];
        if (IsBlobPage(listed) && Reference(listed, blob, ods::kBlobPage, r.relation)) {
          ++t.owned.blob;
        }
      }
    }
  }
}

void TableCensus::Account() {
  SpaceAccounting& a = accounting_;
  a.page_count = pages_seen_;
  for (uint64_t word : free_bits_) a.free_pages += static_cast<uint64_t>(std::popcount(word));
  const uint64_t last = any_used_ ? uint64_t{last_used_} - first_page_ + 1 : 0;
  a.free_tail_pages = pages_seen_ > last ? pages_seen_ - last : 0;
  for (int type = 0; type < 256; ++type) {
    const uint64_t in_use = in_use_by_type_[type];
    if (in_use == 0) continue;
    const uint8_t t = static_cast<uint8_t>(type);
    if (IsStructure(t)) {
      a.structure_pages += in_use;
      a.structure_by_type[t] = in_use;
      continue;
    }
    const uint64_t owned = std::min(in_use, referenced_by_type_[type]);
    a.tables_pages += owned;
    if (in_use > owned) {
      a.unowned_pages += in_use - owned;
      a.unowned_by_type[t] = in_use - owned;
    }
  }
}

void TableCensus::AttachNames() {
  for (auto& [id, t] : tables_) {
    auto r = names_.Relations().find(id);
    if (r != names_.Relations().end()) {
      t.name = r->second.name;
      t.schema = r->second.place.schema;
      t.system = r->second.system_flag != 0;
    } else {
      t.system = id < ods::kFirstUserRelation;
    }
    for (IndexFacts& index : t.indexes) {
      auto n = names_.Indexes().find({id, index.id});
      if (n != names_.Indexes().end()) index.name = n->second.name;
    }
    // Firebird's tool lists every active index, built or not.
    auto from = names_.Indexes().lower_bound({id, 0});
    for (auto it = from; it != names_.Indexes().end() && it->first.first == id; ++it) {
      if (it->second.inactive) continue;
      const uint8_t slot = it->first.second;
      if (std::none_of(t.indexes.begin(), t.indexes.end(),
                       [&](const IndexFacts& i) { return i.id == slot; })) {
        IndexFacts index;
        index.id = slot;
        index.name = it->second.name;
        t.indexes.push_back(index);
      }
    }
    std::sort(t.indexes.begin(), t.indexes.end(),
              [](const IndexFacts& a, const IndexFacts& b) { return a.id < b.id; });
  }
}

void TableCensus::JoinPointerChains() {
  // The first pointer page of each relation: sequence 0, in use.
  std::map<uint32_t, size_t> by_page;
  for (size_t i = 0; i < pointer_pages_.size(); ++i) {
    const PointerPageFact& p = pointer_pages_[i];
    by_page[p.page] = i;
    if (p.free || p.sequence != 0) continue;
    TableFacts& t = Table(p.relation);
    if (t.primary_pointer_page == 0) t.primary_pointer_page = p.page;
  }
  for (auto& [id, t] : tables_) {
    uint32_t page = t.primary_pointer_page;
    uint32_t from = 0;
    size_t steps = 0;
    while (page != 0) {
      auto it = by_page.find(page);
      if (it == by_page.end()) {
        problems_.push_back({ChainProblem::Kind::kPointerChainBroken, page, from});
        break;
      }
      if (++steps > pointer_pages_.size()) {
        problems_.push_back({ChainProblem::Kind::kChainLoops, page, from});
        break;
      }
      const PointerPageFact& p = pointer_pages_[it->second];
      ++t.pointer_pages;
      if (Reference(p.page, from, ods::kPointerPage, t.id)) ++t.owned.pointer;
      for (uint32_t s = 0; s < p.slot_count; ++s) {
        ++t.data_page_slots;
        const uint32_t data = slots_[p.first_slot + s];
        if (data == 0) continue;
        ++t.data_pages;
        DataPageFact scratch;
        const DataPageFact* d = DataPageOf(data, size_t{p.first_slot} + s, p.relation, scratch);
        if (d == nullptr) {
          problems_.push_back({ChainProblem::Kind::kNotADataPage, data, p.page});
          continue;
        }
        if (Reference(data, p.page, ods::kDataPage, t.id)) ++t.owned.data;
        if (d->relation != p.relation) {
          AddConflict(SpaceAccounting::Conflict::Kind::kRelationMismatch, data, p.page);
          const OwnerMismatch owner{.expected = {.relation = p.relation},
                                    .found = {.relation = d->relation}};
          problems_.push_back({ChainProblem::Kind::kDataRelationMismatch, data, p.page, owner});
        }
        if (!(d->flags & ods::kDpgSecondary)) ++t.primary_pages;
        if (d->flags & ods::kDpgSwept) ++t.swept_pages;
        if (d->flags & ods::kDpgFull) ++t.full_pages;
        if (d->state & kDataFactEncrypted) {
          // The slot's flags stand in for the page's record count.
          t.fill_readable = false;
          if (slot_bits_[p.first_slot + s] & kSlotEmpty) ++t.empty_pages;
          continue;
        }
        if (d->state & kDataFactEmpty) ++t.empty_pages;
        ++t.data_pages_read;
        t.total_space += d->space;
        ++t.fill[(d->state >> kDataFactBucketShift) & 0x7];
      }
      from = page;
      page = p.next;
    }
  }
}

void TableCensus::JoinIndexes() {
  for (auto& [id, t] : tables_) {
    for (IndexFacts& index : t.indexes) {
      if (index.root_page != 0) WalkIndex(t, index);
    }
  }
}

void TableCensus::TakeIndexPage(uint32_t page, const BtreePageFact& fact, uint16_t relation,
                                uint8_t index) {
  if (!keep_owners_) return;
  if (fact.relation == relation && fact.id == index) {
    SetBit(walked_bits_, uint64_t{page} - first_page_);
  } else {
    taken_by_other_[page] = {relation, index};
  }
}

void TableCensus::WalkIndex(TableFacts& table, IndexFacts& index) {
  // The facts do not hold their pages' numbers: each goes along with its fact.
  uint32_t page_number = index.root_page;
  const BtreePageFact* page = FindBtree(page_number);
  if (page == nullptr) {
    problems_.push_back(
        {ChainProblem::Kind::kNotABtreePage, index.root_page, table.index_root_page});
    return;
  }
  if (page->flags & kBtreeFactEncrypted) {
    index.readable = false;
    return;
  }
  // Every page on the index's paths must carry its relation and index id, and the level one
  // below the page that named it; returns whether it does.
  const auto owned = [&](const BtreePageFact& p, uint32_t number, uint8_t level, uint32_t from) {
    if (p.relation == table.id && p.id == index.id && p.level == level) return true;
    const OwnerMismatch owner{{table.id, index.id, level}, {p.relation, p.id, p.level}};
    problems_.push_back({ChainProblem::Kind::kBtreeOwnerMismatch, number, from, owner});
    return false;
  };
  owned(*page, page_number, page->level, table.index_root_page);
  index.depth = page->level + 1u;
  // The first page of each level, top down: every page of a level is its right siblings'.
  std::vector<std::pair<uint32_t, const BtreePageFact*>> lefts{{page_number, page}};
  // Down the leftmost path.
  while (page->level > 0) {
    const uint32_t from = page_number;
    const BtreePageFact* child = FindBtree(page->child);
    if (child == nullptr) {
      problems_.push_back({ChainProblem::Kind::kNotABtreePage, page->child, from});
      return;
    }
    if (child->flags & kBtreeFactEncrypted) {
      index.readable = false;
      return;
    }
    // Levels fall with every step, so the descent ends; a child not below its parent (a loop
    // among them) stops it.
    const uint8_t level = static_cast<uint8_t>(page->level - 1);
    if (!owned(*child, page->child, level, from) && child->level >= page->level) return;
    page_number = page->child;
    page = child;
    lefts.push_back({page_number, page});
  }
  for (size_t k = 0; k + 1 < lefts.size(); ++k) {
    auto [at_number, at] = lefts[k];
    uint32_t from = k == 0 ? table.index_root_page : lefts[k - 1].first;
    for (size_t steps = 0; at != nullptr && steps <= btree_pages_.size(); ++steps) {
      if (at->relation != table.id || at->id != index.id || at->level != lefts[k].second->level) {
        break;
      }
      if (Reference(at_number, from, ods::kBtreePage, table.id)) {
        ++table.owned.index;
        TakeIndexPage(at_number, *at, table.id, index.id);
      } else if (!IsFree(at_number)) {
        break;  // met before: the level loops or another index holds it
      }
      if (at->sibling == 0) break;
      from = at_number;
      at_number = at->sibling;
      at = FindBtree(at_number);
    }
  }
  index.walked = true;
  // Along the leaf level by right siblings, joining each page's figures to its left neighbour's
  // as one walk over the nodes would.
  bool first_leaf_node = true;
  uint64_t duplicates = 0;
  uint32_t prior_record_page = kNoPage;
  uint64_t last_hash = 0;
  uint64_t reached = 0;
  uint32_t named_by = 0;  // the left sibling; 0 for the first leaf, checked on the way down
  size_t steps = 0;
  const uint32_t leaf_parent =
      lefts.size() > 1 ? lefts[lefts.size() - 2].first : table.index_root_page;
  for (;;) {
    if (named_by != 0) owned(*page, page_number, 0, named_by);
    if (Reference(page_number, named_by != 0 ? named_by : leaf_parent, ods::kBtreePage, table.id)) {
      ++table.owned.index;
      TakeIndexPage(page_number, *page, table.id, index.id);
    }
    if (!(page->flags & (kBtreeFactFree | kBtreeFactReleased))) ++reached;
    ++index.leaf_buckets;
    ++index.fill[page->fill_bucket];
    if (page->nodes > 0) {
      index.nodes += page->nodes;
      index.total_length += page->total_length;
      index.prefix_length += page->prefix_length;
      index.data_length += page->data_length;
      index.packed_length += page->packed_length;
      index.unpacked_length += uint64_t{page->prefix_length} + page->data_length;
      bool dup = page->first_key_hash == last_hash;
      if (first_leaf_node) {
        dup = false;
        first_leaf_node = false;
      }
      if (dup) {
        ++index.total_dup;
        ++duplicates;
      } else {
        index.max_dup = std::max(index.max_dup, duplicates);
        duplicates = 0;
      }
      index.total_dup += page->inner_dups;
      duplicates += page->lead_run;
      if (!(page->flags & kBtreeFactAllInnerDup)) {
        index.max_dup = std::max(index.max_dup, duplicates);
        index.max_dup = std::max<uint64_t>(index.max_dup, page->inner_max_run);
        duplicates = page->trail_run;
      }
      if (page->first_record_page != prior_record_page) ++index.clustering_factor;
      index.clustering_factor += page->page_changes;
      prior_record_page = page->last_record_page;
      last_hash = page->last_key_hash;
    }
    index.max_dup = std::max(index.max_dup, duplicates);
    if (page->flags & (kBtreeFactEndLevel | kBtreeFactDamaged)) break;
    const uint32_t from = page_number;
    const BtreePageFact* next = FindBtree(page->sibling);
    if (next == nullptr) {
      problems_.push_back({ChainProblem::Kind::kNotABtreePage, page->sibling, from});
      break;
    }
    if (next->flags & kBtreeFactEncrypted) {
      index.readable = false;
      break;
    }
    if (++steps > btree_pages_.size()) {
      problems_.push_back({ChainProblem::Kind::kChainLoops, page->sibling, from});
      break;
    }
    named_by = from;
    page_number = page->sibling;
    page = next;
  }
  const uint64_t leaves = index.pages_by_level.empty() ? 0 : index.pages_by_level[0];
  index.unreached_leaf_pages = leaves > reached ? leaves - reached : 0;
}

}  // namespace pagelore
