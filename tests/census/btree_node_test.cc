#include "census/btree_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pagelore {
namespace {

// 7-bit groups, low first, the high bit set while more follow; at least one group.
void PutGroups(std::vector<uint8_t>& out, uint64_t value) {
  do {
    uint8_t b = value & 0x7F;
    value >>= 7;
    if (value != 0) b |= 0x80;
    out.push_back(b);
  } while (value != 0);
}

// A leaf node in Firebird's compressed form, its key bytes counting up from 1.
std::vector<uint8_t> LeafNode(uint8_t kind, uint64_t record, uint32_t prefix, uint32_t length) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(kind << ods::kBtnKindShift | (record & 0x1F)));
  if (kind == ods::kBtnEndLevel) return out;
  PutGroups(out, record >> 5);
  if (kind != ods::kBtnZeroPrefixZeroLength) PutGroups(out, prefix);
  if (kind == ods::kBtnNormal || kind == ods::kBtnEndBucket) PutGroups(out, length);
  for (uint32_t i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(i + 1));
  return out;
}

void ExpectSame(const BtreeNode& a, const BtreeNode& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.record, b.record);
  EXPECT_EQ(a.prefix, b.prefix);
  EXPECT_EQ(a.length, b.length);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.next, b.next);
}

// The leaf walk's fast reader against the plain one, on every kind of node, with record numbers
// at both sides of each group count's bound and prefixes and lengths of one and two groups. The
// bytes after the node have every high bit set, so a reader that looks past it goes wrong.
TEST(BtreeNodeTest, FastLeafReaderMatchesThePlainOne) {
  const uint8_t kinds[] = {ods::kBtnNormal,     ods::kBtnEndLevel,
                           ods::kBtnEndBucket,  ods::kBtnZeroPrefixZeroLength,
                           ods::kBtnZeroLength, ods::kBtnOneLength};
  std::vector<uint64_t> records = {0, 1, 31};
  for (int bits = 12; bits <= 40; bits += 7) {  // 5 bits, then 7 more for each group
    records.push_back((uint64_t{1} << bits) - 1);
    if (bits < 40) records.push_back(uint64_t{1} << bits);
  }
  const uint32_t sizes[] = {0, 1, 2, 127, 128, 300};
  const size_t at = 3;  // not at the buffer's start
  for (const uint8_t kind : kinds) {
    for (const uint64_t record : records) {
      for (const uint32_t prefix : sizes) {
        for (uint32_t length : sizes) {
          if (kind == ods::kBtnZeroLength || kind == ods::kBtnZeroPrefixZeroLength ||
              kind == ods::kBtnEndLevel) {
            length = 0;
          }
          if (kind == ods::kBtnOneLength) length = 1;
          const uint32_t stored_prefix = kind == ods::kBtnZeroPrefixZeroLength ? 0 : prefix;
          const std::vector<uint8_t> node = LeafNode(kind, record, stored_prefix, length);
          std::vector<uint8_t> page(at + node.size() + kLeafNodeMaxHeader + 8, 0xFF);
          std::copy(node.begin(), node.end(), page.begin() + at);
          const size_t end = at + node.size();

          SCOPED_TRACE(::testing::Message() << "kind " << int{kind} << ", record " << record
                                            << ", prefix " << prefix << ", length " << length);
          BtreeNode plain;
          ASSERT_TRUE(ReadNode(page.data(), at, end, true, plain));
          EXPECT_EQ(plain.kind, kind);
          EXPECT_EQ(plain.next, end);
          if (kind == ods::kBtnEndLevel) {
            EXPECT_EQ(plain.record, record & 0x1F);
          } else {
            EXPECT_EQ(plain.record, record);
            EXPECT_EQ(plain.prefix, stored_prefix);
            EXPECT_EQ(plain.length, length);
            EXPECT_EQ(plain.data, end - length);
          }
          BtreeNode fast;
          ASSERT_TRUE(ReadLeafNodeUnchecked(page.data(), at, end, fast));
          ExpectSame(fast, plain);
          // One key byte short: both refuse the node.
          if (length > 0) {
            EXPECT_FALSE(ReadNode(page.data(), at, end - 1, true, plain));
            EXPECT_FALSE(ReadLeafNodeUnchecked(page.data(), at, end - 1, fast));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace pagelore
