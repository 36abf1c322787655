#include "census/table_facts.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pagelore {
namespace {

using ods::LoadU16;
using ods::LoadU32;

// Bytes of a page that every data page header holds before its slots; the fill figures measure
// against the rest (Firebird's DPG_SIZE).
constexpr uint32_t kDataPageHeader = ods::kDpgSlotsOffset;
constexpr uint32_t kNoPage = std::numeric_limits<uint32_t>::max();

int Bucket(uint64_t space, uint64_t room) {
  if (room == 0) return kFillBuckets - 1;
  const uint64_t b = space * kFillBuckets / room;
  return b >= kFillBuckets ? kFillBuckets - 1 : static_cast<int>(b);
}

// 64-bit FNV-1a over a key and its length: equal keys give equal hashes; two different keys at
// a leaf page boundary hash alike with a chance of about 2^-64.
uint64_t KeyHash(const uint8_t* key, size_t length) {
  uint64_t h = 0xcbf29ce484222325ull ^ length;
  for (size_t i = 0; i < length; ++i) {
    h ^= key[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// One b-tree node as read from a page.
struct Node {
  uint8_t kind = 0;
  uint64_t record = 0;
  uint32_t child = 0;  // non-leaf pages
  uint32_t prefix = 0;
  uint32_t length = 0;
  size_t data = 0;  // offset of the stored key bytes
  size_t next = 0;  // offset after the node
};

// Reads the node at `at`; false when it runs past `end`.
bool ReadNode(const uint8_t* page, size_t at, size_t end, bool leaf, Node& node) {
  if (at >= end) return false;
  const uint8_t first = page[at++];
  node.kind = static_cast<uint8_t>(first >> ods::kBtnKindShift);
  node.record = first & ods::kBtnRecordLowMask;
  node.child = 0;
  node.prefix = 0;
  node.length = 0;
  if (node.kind == ods::kBtnEndLevel) {
    node.data = node.next = at;
    return true;
  }
  auto groups = [&](uint64_t& value, int shift, int max_groups) {
    for (int g = 0; g < max_groups; ++g) {
      if (at >= end) return false;
      const uint8_t b = page[at++];
      value |= static_cast<uint64_t>(b & 0x7F) << (shift + 7 * g);
      if (!(b & 0x80)) return true;
    }
    return true;  // the last group's high bit is not looked at
  };
  if (!groups(node.record, 5, ods::kBtnMaxNumberGroups)) return false;
  if (!leaf) {
    uint64_t child = 0;
    if (!groups(child, 0, ods::kBtnMaxNumberGroups)) return false;
    node.child = static_cast<uint32_t>(child);
  }
  uint64_t v = 0;
  if (node.kind != ods::kBtnZeroPrefixZeroLength) {
    if (!groups(v, 0, ods::kBtnMaxLengthGroups)) return false;
    node.prefix = static_cast<uint32_t>(v);
  }
  if (node.kind == ods::kBtnZeroLength || node.kind == ods::kBtnZeroPrefixZeroLength) {
    node.length = 0;
  } else if (node.kind == ods::kBtnOneLength) {
    node.length = 1;
  } else {
    v = 0;
    if (!groups(v, 0, ods::kBtnMaxLengthGroups)) return false;
    node.length = static_cast<uint32_t>(v);
  }
  node.data = at;
  if (node.length > end - at) return false;
  node.next = at + node.length;
  return true;
}

template <typename Fact>
const Fact* FindByPage(const std::vector<Fact>& facts, uint32_t page) {
  auto it = std::lower_bound(facts.begin(), facts.end(), page,
                             [](const Fact& f, uint32_t p) { return f.page < p; });
  return it != facts.end() && it->page == page ? &*it : nullptr;
}

}  // namespace

uint64_t TableFacts::Pages() const {
  uint64_t pages = pointer_pages_in_use + data_pages_in_use + (index_root_page ? 1 : 0);
  for (const IndexFacts& index : indexes) {
    for (uint64_t n : index.pages_by_level) pages += n;
  }
  return pages;
}

std::optional<double> TableFacts::AverageFill(uint32_t page_size) const {
  if (!fill_readable) return std::nullopt;
  if (data_pages == 0 || page_size <= kDataPageHeader) return 0.0;
  return static_cast<double>(total_space) * 100 /
         (static_cast<double>(data_pages) * (page_size - kDataPageHeader));
}

void TableCensus::Begin(const ScanFormat& format) {
  *this = TableCensus();
  supported_ = format.layout != nullptr && format.layout->family != ods::OdsFamily::kOds8To11 &&
               format.page_size > ods::kBtrNodesOffset;
  page_size_ = format.page_size;
  page_count_ = format.page_count;
  ods_major_ = format.ods_major;
  ods_minor_ = format.ods_minor;
  slots_per_pointer_page_ = ods::PointerPageSlots(page_size_);
  records_per_data_page_ = ods::RecordsPerDataPage(page_size_);
  if (supported_) names_.Begin(format);
}

TableFacts& TableCensus::Table(uint16_t id) {
  TableFacts& t = tables_[id];
  t.id = id;
  return t;
}

void TableCensus::Page(uint32_t number, const uint8_t* page, bool free) {
  if (!supported_) return;
  names_.Page(number, page, free);
  switch (page[ods::kPageTypeOffset]) {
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
      ReadBtreePage(number, page, free);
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
    slot_flags_.push_back(flags_at + i < page_size_ ? page[flags_at + i] : 0);
  }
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
    uint64_t space = uint64_t{count} * ods::kDpgSlotSize;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* slot = page + ods::kDpgSlotsOffset + ods::kDpgSlotSize * i;
      const uint16_t offset = LoadU16(slot);
      const uint16_t length = LoadU16(slot + 2);
      if (offset != 0 && length != 0) space += length;
    }
    if (count == 0) f.state |= kDataFactEmpty;
    f.space = static_cast<uint16_t>(std::min<uint64_t>(space, 0xFFFF));
    f.state |=
        static_cast<uint8_t>(Bucket(space, page_size_ - kDataPageHeader) << kDataFactBucketShift);
  }
  f.relation = LoadU16(page + ods::kDpgRelationOffset);
  data_pages_.push_back(f);
  if (!free && !encrypted) {
    TableFacts& t = Table(f.relation);
    ++t.data_pages_in_use;
    if (f.flags & ods::kDpgOrphan) ++t.orphan_pages;
  } else if (!free) {
    ++encrypted_data_pages_;
  }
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
  const ods::IndexRootLayout& irt = ods::kIndexRootLayoutOds8To13;
  uint32_t count = LoadU16(page + ods::kIrtCountOffset);
  const uint32_t fit = (page_size_ - irt.descriptors) / irt.descriptor_size;
  if (count > fit) {
    problems_.push_back({ChainProblem::Kind::kDamagedPage, number, 0});
    count = fit;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* d = page + irt.descriptors + irt.descriptor_size * i;
    const uint8_t flags = d[irt.flags];
    // While an index is being built its root field holds a transaction's high word.
    const uint32_t root = (flags & ods::kIndexInProgress) ? 0 : LoadU32(d + irt.root_page);
    if (root == 0) continue;
    IndexFacts index;
    index.id = static_cast<uint8_t>(i);
    index.flags = flags;
    index.root_page = root;
    t.indexes.push_back(index);
  }
}

void TableCensus::ReadBtreePage(uint32_t number, const uint8_t* page, bool free) {
  BtreePageFact f{};
  f.page = number;
  f.sibling = LoadU32(page + ods::kBtrSiblingOffset);
  const uint8_t pag_flags = page[ods::kPageFlagsOffset];
  if (free) f.flags |= kBtreeFactFree;
  if (pag_flags & ods::kBtrReleasedFlag) {
    f.flags |= kBtreeFactReleased;
    if (!free) ++released_btree_pages_;
  }
  if (pag_flags & ods::kEncryptedPageFlag) {
    f.flags |= kBtreeFactEncrypted;
    if (!free) ++encrypted_btree_pages_;
    btree_pages_.push_back(f);
    return;
  }
  f.relation = LoadU16(page + ods::kBtrRelationOffset);
  f.id = page[ods::kBtrIdOffset];
  f.level = page[ods::kBtrLevelOffset];
  const size_t first = ods::kBtrNodesOffset + LoadU16(page + ods::kBtrJumpSizeOffset);
  const bool leaf = f.level == 0;
  Node node;
  if (!leaf) {
    if (!ReadNode(page, first, page_size_, false, node)) f.flags |= kBtreeFactDamaged;
    f.child = node.kind == ods::kBtnEndLevel ? 0 : node.child;
  } else {
    // Keys are rebuilt from their prefixes; a first node with a prefix would need the previous
    // page's key, which Firebird never writes, so its unknown bytes count as zero.
    std::vector<uint8_t>& key = key_buffer_;
    key.assign(ods::MaxIndexKeyLength(page_size_) + 1, 0);
    uint32_t key_length = 0;
    bool in_lead = true;
    uint32_t run = 0;
    uint32_t prior_page = 0;
    size_t at = first;
    uint32_t nodes = 0;
    for (;;) {
      if (!ReadNode(page, at, page_size_, true, node)) {
        f.flags |= kBtreeFactDamaged;
        break;
      }
      if (node.kind == ods::kBtnEndLevel) {
        f.flags |= kBtreeFactEndLevel;
        break;
      }
      if (node.kind == ods::kBtnEndBucket) break;
      ++nodes;
      f.total_length += static_cast<uint32_t>(node.next - at);
      f.prefix_length += node.prefix;
      f.data_length += node.length;
      uint32_t specials = 1;
      if (node.prefix > 127) {
        specials += 2;
      } else if (node.prefix > 0) {
        specials += 1;
      }
      if (node.length > 127) {
        specials += 2;
      } else if (node.length > 1) {
        specials += 1;
      }
      f.packed_length += specials + node.length;
      const uint32_t l = node.prefix + node.length;
      f.unpacked_length += l;
      const uint32_t record_page =
          records_per_data_page_ ? static_cast<uint32_t>(node.record / records_per_data_page_) : 0;
      if (l > key.size()) {
        f.flags |= kBtreeFactDamaged;
        break;
      }
      if (nodes == 1) {
        f.first_record_page = record_page;
        f.first_length = static_cast<uint16_t>(l);
        f.first_key_hash = node.prefix == 0 ? KeyHash(page + node.data, node.length) : 0;
      } else {
        if (record_page != prior_page) ++f.page_changes;
        const bool dup = node.length == 0 && l == key_length;
        if (dup) ++f.inner_dups;
        if (in_lead) {
          if (dup) {
            ++f.lead_run;
          } else {
            in_lead = false;
            run = 0;
          }
        } else if (dup) {
          ++run;
        } else {
          f.inner_max_run = static_cast<uint16_t>(std::max<uint32_t>(f.inner_max_run, run));
          run = 0;
        }
      }
      prior_page = record_page;
      if (node.length) std::memcpy(key.data() + node.prefix, page + node.data, node.length);
      key_length = l;
      at = node.next;
    }
    f.nodes = static_cast<uint16_t>(nodes);
    if (in_lead) {
      f.flags |= kBtreeFactAllInnerDup;
      f.trail_run = f.lead_run;
    } else {
      f.inner_max_run = static_cast<uint16_t>(std::max<uint32_t>(f.inner_max_run, run));
      f.trail_run = static_cast<uint16_t>(run);
    }
    if (nodes > 0) {
      f.last_record_page = prior_page;
      f.last_length = static_cast<uint16_t>(key_length);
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
  btree_pages_.push_back(f);
}

const DataPageFact* TableCensus::FindData(uint32_t page) const {
  return FindByPage(data_pages_, page);
}

const BtreePageFact* TableCensus::FindBtree(uint32_t page) const {
  return FindByPage(btree_pages_, page);
}

void TableCensus::End(bool /*complete*/) {
  if (!supported_) return;
  join_bytes_ = pointer_pages_.capacity() * sizeof(PointerPageFact) +
                slots_.capacity() * sizeof(uint32_t) + slot_flags_.capacity() +
                data_pages_.capacity() * sizeof(DataPageFact) +
                btree_pages_.capacity() * sizeof(BtreePageFact);
  // Index pages by level, released ones apart, for every relation and index id they carry.
  for (const BtreePageFact& f : btree_pages_) {
    if (f.flags & (kBtreeFactFree | kBtreeFactEncrypted)) continue;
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
      continue;
    }
    if (it->pages_by_level.size() <= f.level) it->pages_by_level.resize(f.level + 1u, 0);
    ++it->pages_by_level[f.level];
  }
  for (auto& [id, t] : tables_) {
    std::sort(t.indexes.begin(), t.indexes.end(),
              [](const IndexFacts& a, const IndexFacts& b) { return a.id < b.id; });
  }
  JoinPointerChains();
  JoinIndexes();
  names_.End();
  AttachNames();
}

void TableCensus::AttachNames() {
  for (auto& [id, t] : tables_) {
    auto r = names_.Relations().find(id);
    if (r != names_.Relations().end()) {
      t.name = r->second.name;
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
      for (uint32_t s = 0; s < p.slot_count; ++s) {
        ++t.data_page_slots;
        const uint32_t data = slots_[p.first_slot + s];
        if (data == 0) continue;
        ++t.data_pages;
        const DataPageFact* d = FindData(data);
        if (d == nullptr) {
          problems_.push_back({ChainProblem::Kind::kNotADataPage, data, p.page});
          continue;
        }
        if (d->relation != id) {
          problems_.push_back({ChainProblem::Kind::kDataRelationMismatch, data, p.page});
        }
        if (!(d->flags & ods::kDpgSecondary)) ++t.primary_pages;
        if (d->flags & ods::kDpgSwept) ++t.swept_pages;
        if (d->flags & ods::kDpgFull) ++t.full_pages;
        if (d->state & kDataFactEncrypted) {
          // The slot's flags stand in for the page's record count.
          t.fill_readable = false;
          if (slot_flags_[p.first_slot + s] & ods::kPpgSlotEmpty) ++t.empty_pages;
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

void TableCensus::WalkIndex(TableFacts& table, IndexFacts& index) {
  const BtreePageFact* page = FindBtree(index.root_page);
  if (page == nullptr) {
    problems_.push_back(
        {ChainProblem::Kind::kNotABtreePage, index.root_page, table.index_root_page});
    return;
  }
  if (page->flags & kBtreeFactEncrypted) {
    index.readable = false;
    return;
  }
  index.depth = page->level + 1u;
  // Down the leftmost path.
  size_t steps = 0;
  while (page->level > 0) {
    const uint32_t from = page->page;
    const BtreePageFact* child = FindBtree(page->child);
    if (child == nullptr) {
      problems_.push_back({ChainProblem::Kind::kNotABtreePage, page->child, from});
      return;
    }
    if (child->flags & kBtreeFactEncrypted) {
      index.readable = false;
      return;
    }
    if (++steps > btree_pages_.size() || child->level >= page->level) {
      problems_.push_back({ChainProblem::Kind::kChainLoops, page->child, from});
      return;
    }
    page = child;
  }
  index.walked = true;
  // Along the leaf level by right siblings, joining each page's figures to its left neighbour's
  // as one walk over the nodes would.
  bool first_leaf_node = true;
  uint64_t duplicates = 0;
  uint32_t prior_record_page = kNoPage;
  uint16_t last_length = 0;
  uint64_t last_hash = 0;
  uint64_t reached = 0;
  steps = 0;
  for (;;) {
    if (page->relation != table.id || page->id != index.id || page->level != 0) {
      problems_.push_back({ChainProblem::Kind::kBtreeOwnerMismatch, page->page, 0});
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
      index.unpacked_length += page->unpacked_length;
      bool dup = page->first_length == last_length && page->first_key_hash == last_hash;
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
      last_length = page->last_length;
      last_hash = page->last_key_hash;
    }
    index.max_dup = std::max(index.max_dup, duplicates);
    if (page->flags & (kBtreeFactEndLevel | kBtreeFactDamaged)) break;
    const uint32_t from = page->page;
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
    page = next;
  }
  const uint64_t leaves = index.pages_by_level.empty() ? 0 : index.pages_by_level[0];
  index.unreached_leaf_pages = leaves > reached ? leaves - reached : 0;
}

}  // namespace pagelore
