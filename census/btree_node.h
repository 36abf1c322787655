// One b-tree node in the compressed form of ODS 12 and 13, read from a page: the plain reader,
// which checks every byte against the page's end, and the leaf walk's fast one.
#ifndef PAGELORE_CENSUS_BTREE_NODE_H_
#define PAGELORE_CENSUS_BTREE_NODE_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "census/ods.h"

namespace pagelore {

// One b-tree node as read from a page.
struct BtreeNode {
  uint8_t kind = 0;
  uint64_t record = 0;
  uint32_t child = 0;  // non-leaf pages
  uint32_t prefix = 0;
  uint32_t length = 0;
  size_t data = 0;  // offset of the stored key bytes
  size_t next = 0;  // offset after the node
};

// Reads the node at `at`; false when it runs past `end`.
inline bool ReadNode(const uint8_t* page, size_t at, size_t end, bool leaf, BtreeNode& node) {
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

// Bytes a leaf node's header takes at most: its first byte, the record number's groups, the
// prefix's and the length's.
constexpr size_t kLeafNodeMaxHeader =
    1 + ods::kBtnMaxNumberGroups + 2 * size_t{ods::kBtnMaxLengthGroups};

// ReadNode for a leaf node, with the same result, where the buffer `page` holds at least
// kLeafNodeMaxHeader bytes from `at` on: its whole-word loads reach that far, whatever `end` is.
// The walk of a large index is a chain of nodes, each found from the one before: here a node's
// groups are found from two whole-word loads and their high bits, not byte by byte, so the chain
// holds two loads per node, not one per byte. It is inlined into the walk whatever the
// compiler's guess: a call per node would cost the walk more than the node.
[[gnu::always_inline]] inline bool ReadLeafNodeUnchecked(const uint8_t* page, size_t at, size_t end,
                                                         BtreeNode& node) {
  const uint64_t head = ods::LoadU64(page + at);
  node.kind = static_cast<uint8_t>((head & 0xFF) >> ods::kBtnKindShift);
  node.child = 0;
  if (node.kind == ods::kBtnEndLevel) {
    node.record = head & ods::kBtnRecordLowMask;
    node.prefix = node.length = 0;
    node.data = node.next = at + 1;
    return true;
  }
  // The record number: up to five groups after the first byte, the last one whatever its high
  // bit says.
  const uint64_t groups = head >> 8;
  // Their count is found by branches, not computed from the high bits: within an index it rarely
  // changes, so the processor guesses it, and the next node's address does not wait on the
  // head's load. The common counts' bits are then packed in a few steps of their own. Together
  // 6 to 9 % less time for the analysis of the real database, fed from memory.
  int count;
  uint64_t packed;
  if (!(groups & 0x80)) [[unlikely]] {
    count = 1;
    packed = groups & 0x7F;
  } else if (!(groups & 0x8000)) {
    count = 2;
    packed = (groups & 0x7F) | ((groups >> 1) & 0x3F80);
  } else if (!(groups & 0x800000)) [[likely]] {
    count = 3;
    packed = (groups & 0x7F) | ((groups >> 1) & 0x3F80) | ((groups >> 2) & 0x1FC000);
  } else {
    const uint64_t stops = ~groups & 0x8080808080ull;
    count = stops ? std::countr_zero(stops) / 8 + 1 : ods::kBtnMaxNumberGroups;
    const uint64_t bits = groups & 0x7F7F7F7F7Full & ((uint64_t{1} << (8 * count)) - 1);
    // The groups' 7 bits packed together: pairs of bytes into 14 bits, pairs of those into 28.
    packed = (bits & 0x007F007F007F007Full) | ((bits & 0x7F007F007F007F00ull) >> 1);
    packed = (packed & 0x00003FFF00003FFFull) | ((packed & 0x3FFF00003FFF0000ull) >> 2);
    packed = (packed & 0x0FFFFFFFull) | ((packed >> 4) & 0x0FFFFFFF0000000ull);
  }
  node.record = (head & ods::kBtnRecordLowMask) | packed << 5;
  // Prefix and length: up to two groups each, both inside the next four bytes.
  const size_t after = at + 1 + static_cast<size_t>(count);
  const uint32_t tail = ods::LoadU32(page + after);
  const auto group2 = [](uint32_t w, uint32_t& used) {
    used = (w & 0x80) ? 2 : 1;
    return (w & 0x80) ? (w & 0x7F) | ((w >> 8) & 0x7F) << 7 : w & 0x7F;
  };
  uint32_t prefix_bytes = 0;
  uint32_t length_bytes = 0;
  const bool has_prefix = node.kind != ods::kBtnZeroPrefixZeroLength;
  const uint32_t prefix = group2(tail, prefix_bytes);
  if (!has_prefix) prefix_bytes = 0;
  node.prefix = has_prefix ? prefix : 0;
  const bool has_length = node.kind != ods::kBtnZeroLength &&
                          node.kind != ods::kBtnZeroPrefixZeroLength &&
                          node.kind != ods::kBtnOneLength;
  const uint32_t length = group2(tail >> (8 * prefix_bytes), length_bytes);
  if (!has_length) length_bytes = 0;
  node.length = has_length ? length : node.kind == ods::kBtnOneLength ? 1 : 0;
  node.data = after + prefix_bytes + length_bytes;
  if (node.length > end - node.data) return false;
  node.next = node.data + node.length;
  return true;
}

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_BTREE_NODE_H_
