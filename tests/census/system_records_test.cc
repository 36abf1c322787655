// Names read from synthetic RDB$RELATIONS and RDB$INDICES records of each newer ODS (Firebird 3
// files are held against fbstat in tests/firebird), and records damaged in the ways a file can
// be: each ends as a problem of that record, with nothing read past its page and no hang.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "census/ods.h"
#include "census/system_records.h"
#include "census/table_facts.h"
#include "stats/table_report.h"
#include "tests/fixtures/feed_pages.h"

namespace pagelore {
namespace {

constexpr uint32_t kPageSize = 8192;
constexpr uint64_t kOldestInteresting = 100;  // transactions below it are committed
constexpr uint16_t kTable = 200;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Run-length compression as the engine writes it: runs of 3 or more as repeats (long runs as
// -1 and a 16-bit count where the ODS has them), the rest as literals.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& in, bool long_runs) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == in[i]) ++run;
    if (run >= 3) {
      if (long_runs && run > 128) {
        out.push_back(static_cast<uint8_t>(-1));
        out.push_back(static_cast<uint8_t>(run));
        out.push_back(static_cast<uint8_t>(run >> 8));
      } else {
        run = std::min<size_t>(run, 128);
        out.push_back(static_cast<uint8_t>(-static_cast<int>(run)));
      }
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    while (i + n < in.size() && n < 127) {
      size_t r = 1;
      while (i + n + r < in.size() && in[i + n + r] == in[i + n]) ++r;
      if (r >= 3) break;
      n += r;
    }
    n = std::min<size_t>(n, 127);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), in.begin() + i, in.begin() + i + n);
    i += n;
  }
  return out;
}

std::vector<uint8_t> RelationImage(const ods::SystemRecordLayout& l, uint16_t id,
                                   const std::string& name) {
  std::vector<uint8_t> image(l.relation_name + l.name_bytes, 0);
  Put16(image, l.relation_id, id);
  std::memset(image.data() + l.relation_name, ' ', l.name_bytes);
  std::memcpy(image.data() + l.relation_name, name.data(), name.size());
  return image;
}

std::vector<uint8_t> IndexImage(const ods::SystemRecordLayout& l, const std::string& name,
                                const std::string& relation, uint16_t index_id) {
  std::vector<uint8_t> image(l.index_inactive + 2, 0);
  std::memset(image.data() + l.index_name, ' ', 2 * l.name_bytes);
  std::memcpy(image.data() + l.index_name, name.data(), name.size());
  std::memcpy(image.data() + l.index_relation_name, relation.data(), relation.size());
  Put16(image, l.index_id, index_id);
  image[0] |= 1 << l.index_inactive_field;  // RDB$INDEX_INACTIVE null: active
  return image;
}

// A file: header, inventory, then pages as the test adds them.
class File {
 public:
  File(uint16_t pattern, uint16_t minor) : layout_(ods::HeaderLayoutFor(pattern)) {
    pages_.assign(2, std::vector<uint8_t>(kPageSize, 0));
    pages_[0][0] = ods::kHeaderPage;
    Put16(pages_[0], ods::kHdrPageSizeOffset, static_cast<uint16_t>(kPageSize));
    Put16(pages_[0], ods::kHdrOdsVersionOffset, pattern);
    Put16(pages_[0], layout_.ods_minor, minor);
    Put32(pages_[0], layout_.oldest_transaction, static_cast<uint32_t>(kOldestInteresting));
    pages_[1][0] = ods::kInventoryPage;
  }

  // A data page of `relation` with the records given (each a full record: header and data).
  uint32_t DataPage(uint16_t relation, const std::vector<std::vector<uint8_t>>& records,
                    uint8_t flags = 0) {
    std::vector<uint8_t> p(kPageSize, 0);
    p[0] = ods::kDataPage;
    p[1] = flags;
    Put16(p, ods::kDpgRelationOffset, relation);
    Put16(p, ods::kDpgCountOffset, static_cast<uint16_t>(records.size()));
    size_t end = kPageSize;
    for (size_t i = 0; i < records.size(); ++i) {
      end -= records[i].size();
      std::memcpy(p.data() + end, records[i].data(), records[i].size());
      Put16(p, ods::kDpgSlotsOffset + 4 * i, static_cast<uint16_t>(end));
      Put16(p, ods::kDpgSlotsOffset + 4 * i + 2, static_cast<uint16_t>(records[i].size()));
    }
    pages_.push_back(p);
    return static_cast<uint32_t>(pages_.size() - 1);
  }
  std::vector<uint8_t>& Page(uint32_t n) { return pages_[n]; }
  uint32_t Next() const { return static_cast<uint32_t>(pages_.size()); }

  // A table with one pointer page and an index root naming index slot 0 (never built).
  void Table(uint16_t relation) {
    std::vector<uint8_t> ppg(kPageSize, 0);
    ppg[0] = ods::kPointerPage;
    Put16(ppg, ods::kPpgRelationOffset, relation);
    pages_.push_back(ppg);
    std::vector<uint8_t> irt(kPageSize, 0);
    irt[0] = ods::kIndexRootPage;
    Put16(irt, ods::kIrtRelationOffset, relation);
    pages_.push_back(irt);
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> all;
    for (const auto& p : pages_) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

 private:
  const ods::HeaderLayout& layout_;
  std::vector<std::vector<uint8_t>> pages_;
};

// A record: plain header (13 bytes) or, with `fragment_page`, an incomplete one (22 bytes).
std::vector<uint8_t> Record(uint32_t transaction, uint16_t flags, const std::vector<uint8_t>& data,
                            uint32_t back_page = 0, uint16_t back_line = 0,
                            uint32_t fragment_page = 0, uint16_t fragment_line = 0) {
  if (fragment_page) flags |= ods::kRecIncomplete;
  std::vector<uint8_t> r(ods::RecordHeaderSize(flags), 0);
  Put32(r, ods::kRhdTransactionOffset, transaction);
  Put32(r, ods::kRhdBackPageOffset, back_page);
  Put16(r, ods::kRhdBackLineOffset, back_line);
  Put16(r, ods::kRhdFlagsOffset, flags);
  if (fragment_page) {
    Put32(r, ods::kRhdfFragmentPageOffset, fragment_page);
    Put16(r, ods::kRhdfFragmentLineOffset, fragment_line);
  }
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

TableCensus Analyse(const File& file) {
  TableCensus census;
  testing::FeedPages(file.Bytes(), census);
  return census;
}

struct OdsCase {
  const char* name;
  uint16_t pattern;
  uint16_t minor;
};

class NamesByOds : public ::testing::TestWithParam<OdsCase> {};

TEST_P(NamesByOds, ReadsRelationAndIndexNamesOfItsLayout) {
  const OdsCase& c = GetParam();
  const ods::HeaderLayout& header = ods::HeaderLayoutFor(c.pattern);
  const ods::SystemRecordLayout& l = ods::SystemRecordLayoutFor(header.family, c.minor);
  File file(c.pattern, c.minor);
  // A UTF-8 name of 63 characters fills what ODS 13 and later hold.
  std::string long_name;
  for (int i = 0; i < 21; ++i) long_name += "Ä" + std::string(1, static_cast<char>('A' + i));
  const std::vector<uint8_t> relation = Compress(RelationImage(l, kTable, long_name), l.long_runs);
  const std::vector<uint8_t> index =
      Compress(IndexImage(l, "IX_" + std::string(c.name), long_name, 1), l.long_runs);
  file.DataPage(ods::kRelationRelations, {Record(5, 0, relation)});
  file.DataPage(ods::kRelationIndices, {Record(5, 0, index)});
  file.Table(kTable);
  const TableCensus census = Analyse(file);
  EXPECT_TRUE(census.Names().Problems().empty());
  const TableFacts& t = census.Tables().at(kTable);
  EXPECT_EQ(t.name, long_name);
  ASSERT_EQ(t.indexes.size(), 1u);  // active, listed though not built
  EXPECT_EQ(t.indexes[0].name, "IX_" + std::string(c.name));
}

INSTANTIATE_TEST_SUITE_P(Ods, NamesByOds,
                         ::testing::Values(OdsCase{"Ods13_0", 0x800D, 0},
                                           OdsCase{"Ods13_1", 0x800D, 1},
                                           OdsCase{"Ods14", 0x800E, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// From ODS 14 tables live in schemas, and a package's temporary table may take the name of a
// table of its schema: tables of one name are told apart, each index goes with the table of its
// own schema and package, and names show as Firebird 6's tools print them, quoted. A record
// ending before those fields (an older Firebird 6 build, or damage) still finds its table.
TEST(SystemRecordsTest, Ods14SchemasTellTablesOfOneNameApart) {
  const ods::SystemRecordLayout& l = ods::kSystemRecordsOds14;
  // A name put into an image of the layout at `at`; none: the field is null, its bytes left as
  // a record may hold them.
  const auto put = [&](std::vector<uint8_t>& image, size_t at, int field, const char* name) {
    if (image.size() < at + l.name_bytes) image.resize(at + l.name_bytes, ' ');
    std::memcpy(image.data() + at, name ? name : "JUNK", std::strlen(name ? name : "JUNK"));
    if (name == nullptr) image[field / 8] |= static_cast<uint8_t>(1 << (field % 8));
  };
  // Each record whole, or ending at byte `ends`.
  const auto relation = [&](uint16_t id, const char* name, const char* schema,
                            const char* package = nullptr, size_t ends = 0) {
    std::vector<uint8_t> image = RelationImage(l, id, name);
    put(image, l.relation_schema, l.relation_schema_field, schema);
    put(image, l.relation_package, l.relation_package_field, package);
    if (ends) image.resize(ends);
    return Record(5, 0, Compress(image, l.long_runs));
  };
  const auto index = [&](const char* name, const char* table, uint16_t id, const char* schema,
                         const char* package = nullptr, size_t ends = 0) {
    std::vector<uint8_t> image = IndexImage(l, name, table, id);
    put(image, l.index_schema, l.index_schema_field, schema);
    put(image, l.index_package, l.index_package_field, package);
    if (ends) image.resize(ends);
    return Record(5, 0, Compress(image, l.long_runs));
  };
  File file(0x800E, 0);
  // The package's table has the higher id: joined without its package, it would take the
  // indexes of PUBLIC.ORDERS.
  file.DataPage(
      ods::kRelationRelations,
      {relation(kTable, "ORDERS", "PUBLIC"), relation(kTable + 1, "ORDERS", "SA\"LES"),
       relation(kTable + 2, "ITEMS", nullptr), relation(kTable + 3, "ORDERS", "PUBLIC", "CART"),
       relation(kTable + 4, "LINES", "PUBLIC", nullptr, l.relation_package),
       relation(kTable + 5, "TAGS", nullptr, nullptr, l.relation_schema)});
  file.DataPage(
      ods::kRelationIndices,
      {index("ORDERS_PK", "ORDERS", 1, "PUBLIC"), index("ORDERS_PK", "ORDERS", 1, "SA\"LES"),
       index("BY_DAY", "ORDERS", 2, "SA\"LES"), index("CART_ORDERS", "ORDERS", 1, "PUBLIC", "CART"),
       index("LINES_PK", "LINES", 1, "PUBLIC", nullptr, l.index_package),
       // No table of its schema has that name: it goes nowhere.
       index("LINES_BY_DAY", "LINES", 2, "SA\"LES", nullptr, l.index_package),
       index("TAGS_PK", "TAGS", 1, "PUBLIC")});
  for (uint16_t t = kTable; t <= kTable + 5; ++t) file.Table(t);
  const TableCensus census = Analyse(file);
  EXPECT_TRUE(census.Names().Problems().empty());
  std::map<int, TableReport> shown;
  for (TableReport& t : ReportTables(census)) shown[t.id] = t;
  for (int id = kTable; id <= kTable + 5; ++id) ASSERT_TRUE(shown.count(id)) << id;
  const TableReport& public_orders = shown[kTable];
  const TableReport& sales_orders = shown[kTable + 1];
  EXPECT_EQ(public_orders.Shown(), "\"PUBLIC\".\"ORDERS\"");
  EXPECT_EQ(sales_orders.Shown(), "\"SA\"\"LES\".\"ORDERS\"");
  EXPECT_EQ(shown[kTable + 2].Shown(), "\"ITEMS\"");
  ASSERT_EQ(public_orders.indexes.size(), 1u);
  EXPECT_EQ(public_orders.indexes[0].Shown(), "\"PUBLIC\".\"ORDERS_PK\"");
  ASSERT_EQ(sales_orders.indexes.size(), 2u);
  EXPECT_EQ(sales_orders.indexes[0].Shown(), "\"SA\"\"LES\".\"BY_DAY\"");
  EXPECT_EQ(sales_orders.indexes[1].Shown(), "\"SA\"\"LES\".\"ORDERS_PK\"");
  EXPECT_TRUE(shown[kTable + 2].indexes.empty());
  ASSERT_EQ(shown[kTable + 3].indexes.size(), 1u);
  EXPECT_EQ(shown[kTable + 3].indexes[0].name, "CART_ORDERS");
  ASSERT_EQ(shown[kTable + 4].indexes.size(), 1u);
  EXPECT_EQ(shown[kTable + 4].indexes[0].Shown(), "\"PUBLIC\".\"LINES_PK\"");
  EXPECT_EQ(shown[kTable + 5].Shown(), "\"TAGS\"");
  ASSERT_EQ(shown[kTable + 5].indexes.size(), 1u);
  EXPECT_EQ(shown[kTable + 5].indexes[0].name, "TAGS_PK");
  // The report's first lines of each.
  EXPECT_EQ(TableBlockText(public_orders).find("\"PUBLIC\".\"ORDERS\" (200)\r\n"), 0u);
  EXPECT_EQ(
      IndexBlockText(public_orders.indexes[0]).find("    Index \"PUBLIC\".\"ORDERS_PK\" (0)\r\n"),
      0u);
  // JSON keeps the name and its schema apart.
  const std::string json = RenderTablesJson(census);
  EXPECT_NE(json.find("\"name\": \"ORDERS\", \"name_read\": true, \"schema\": \"SA\\\"LES\""),
            std::string::npos);
  EXPECT_NE(json.find("\"name\": \"ITEMS\", \"name_read\": true, \"schema\": null"),
            std::string::npos);
}

TEST(SystemRecordsTest, RunLengthControlsOfEachOds) {
  // -2 before ODS 13.1 repeats the next byte twice; from 13.1 a 32-bit count follows it.
  const std::vector<uint8_t> old_runs = {2, 'a', 'b', 0xFE, 'c', 0xFD, 'd'};
  std::vector<uint8_t> out;
  ASSERT_TRUE(SystemRecords::Decompress(old_runs.data(), old_runs.size(), false, 100, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abccddd");
  const std::vector<uint8_t> long_runs = {0xFE, 0x2C, 0x01, 0, 0, 'x', 0xFF, 0x03, 0x00, 'y'};
  ASSERT_TRUE(SystemRecords::Decompress(long_runs.data(), long_runs.size(), true, 1000, out));
  EXPECT_EQ(out.size(), 303u);
  EXPECT_EQ(out[299], 'x');
  EXPECT_EQ(out[300], 'y');
  // Overruns: a literal past the input, a run past the limit, a count cut short.
  const std::vector<uint8_t> bad[] = {{5, 'a', 'b'}, {0x81, 'z'}, {0xFF, 0x01}};
  EXPECT_FALSE(SystemRecords::Decompress(bad[0].data(), bad[0].size(), false, 100, out));
  EXPECT_FALSE(SystemRecords::Decompress(bad[1].data(), bad[1].size(), false, 100, out));
  EXPECT_FALSE(SystemRecords::Decompress(bad[2].data(), bad[2].size(), true, 100, out));
}

// Up to ODS 13.0 a big record's fragments hold one packed stream between them. From 13.1 the
// engine packs each fragment on its own, and stores one as it is where packing would not make it
// shorter (rhd_not_packed on that fragment alone).
TEST(SystemRecordsTest, FragmentsAreJoinedInChainOrder) {
  struct Case {
    const char* name;
    uint16_t minor;
    bool head_packed;
    bool tail_packed;
  };
  for (const Case& c :
       {Case{"13.0, one stream", 0, true, true}, Case{"13.1, both packed", 1, true, true},
        Case{"13.1, head as it is", 1, false, true}, Case{"13.1, tail as it is", 1, true, false}}) {
    SCOPED_TRACE(c.name);
    const ods::SystemRecordLayout& l = ods::SystemRecordLayoutFor(ods::OdsFamily::kOds13, c.minor);
    File file(0x800D, c.minor);
    const std::vector<uint8_t> image = RelationImage(l, kTable, "SPLIT");
    std::vector<uint8_t> head;
    std::vector<uint8_t> tail;
    if (c.minor == 0) {
      // The stream cut in two, wherever the cut falls.
      const std::vector<uint8_t> packed = Compress(image, false);
      head.assign(packed.begin(), packed.begin() + packed.size() / 2);
      tail.assign(packed.begin() + packed.size() / 2, packed.end());
    } else {
      head.assign(image.begin(), image.begin() + image.size() / 2);
      tail.assign(image.begin() + image.size() / 2, image.end());
      if (c.head_packed) head = Compress(head, true);
      if (c.tail_packed) tail = Compress(tail, true);
    }
    const uint32_t tail_page = file.Next() + 1;
    file.DataPage(ods::kRelationRelations,
                  {Record(5, c.head_packed ? 0 : ods::kRecNotPacked, head, 0, 0, tail_page, 0)});
    file.DataPage(ods::kRelationRelations,
                  {Record(5, ods::kRecFragment | (c.tail_packed ? 0 : ods::kRecNotPacked), tail)},
                  ods::kDpgOrphan);
    file.Table(kTable);
    const TableCensus census = Analyse(file);
    EXPECT_TRUE(census.Names().Problems().empty());
    EXPECT_EQ(census.Tables().at(kTable).name, "SPLIT");
  }
}

TEST(SystemRecordsTest, TheVersionANewTransactionSeesCounts) {
  const ods::SystemRecordLayout& l = ods::kSystemRecordsOds131;
  File file(0x800D, 1);
  const uint32_t page = file.Next();
  // Line 0: renamed by transaction 150, still active: its back version (line 1, committed by
  // 120) counts. Line 2: relation 201 deleted by committed 130. Line 3: relation 202 stored by
  // 160, rolled back: no record.
  file.DataPage(ods::kRelationRelations,
                {Record(150, 0, Compress(RelationImage(l, kTable, "NEW"), true), page, 1),
                 Record(120, ods::kRecChain, Compress(RelationImage(l, kTable, "OLD"), true)),
                 Record(130, ods::kRecDeleted, {}, page, 4),
                 Record(160, 0, Compress(RelationImage(l, 202, "ROLLED_BACK"), true)),
                 Record(90, ods::kRecChain, Compress(RelationImage(l, 201, "DELETED"), true))});
  // Transaction inventory: 120 and 130 committed, 150 active, 160 dead.
  std::vector<uint8_t> tip(kPageSize, 0);
  tip[0] = ods::kTransactionPage;
  for (uint64_t t = 0; t < 150; ++t) {
    tip[ods::kTipTransactionsOffset + t / 4] |= static_cast<uint8_t>(3 << (2 * (t % 4)));
  }
  tip[ods::kTipTransactionsOffset + 160 / 4] |= 2 << (2 * (160 % 4));
  file.DataPage(0, {});
  file.Page(file.Next() - 1) = tip;
  file.Table(kTable);
  file.Table(201);
  file.Table(202);
  const TableCensus census = Analyse(file);
  EXPECT_TRUE(census.Names().Problems().empty());
  EXPECT_EQ(census.Tables().at(kTable).name, "OLD");
  EXPECT_EQ(census.Tables().at(201).name, "");
  EXPECT_EQ(census.Tables().at(202).name, "");
  EXPECT_EQ(census.Names().Undecided(), 0u);
}

// The index root's slots as each family writes them: ODS 14 has 24-byte slots from byte 24 with
// a state byte, and its flags one bit lower from the foreign key flag on.
TEST(SystemRecordsTest, IndexRootSlotsOfEachLayout) {
  struct Slot {
    uint32_t page;  // the root page field (a transaction's high word while in progress)
    uint16_t flags;
    uint8_t state;  // ODS 14 only
  };
  struct Case {
    const char* name;
    uint16_t pattern;
    std::vector<Slot> slots;
  };
  const Case kCases[] = {
      {"ODS 12",
       0x800C,
       {{77, ods::kIndexUnique, 0},
        {0, 0, 0},
        {88, ods::kIndexForeign | ods::kIndexDescending, 0},
        {5, ods::kIndexInProgress, 0},
        {66, ods::kIndexPrimary | ods::kIndexExpression | ods::kIndexCondition, 0}}},
      {"ODS 13.0",
       0x800D,
       {{77, ods::kIndexUnique, 0}, {0, 0, 0}, {88, 10, 0}, {5, 4, 0}, {66, 16 | 32 | 64, 0}}},
      // Unused slot 1 keeps an old page number; slot 3 is being built, its root not yet there.
      {"ODS 14",
       0x800E,
       {{77, 1, 3},
        {99, 0, ods::kIndexStateUnused},
        {88, 4 | 2, 3},
        {0, 0, 1},
        {66, 8 | 16 | 32, 3}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ods::IndexRootLayout& irt =
        ods::IndexRootLayoutFor(ods::HeaderLayoutFor(c.pattern).family);
    File file(c.pattern, 0);
    file.Table(kTable);
    std::vector<uint8_t>& root = file.Page(file.Next() - 1);
    Put16(root, ods::kIrtCountOffset, static_cast<uint16_t>(c.slots.size()));
    for (size_t i = 0; i < c.slots.size(); ++i) {
      const size_t at = irt.descriptors + irt.descriptor_size * i;
      Put32(root, at + irt.root_page, c.slots[i].page);
      if (irt.state == ods::kAbsent) {
        root[at + irt.flags] = static_cast<uint8_t>(c.slots[i].flags);
      } else {
        Put16(root, at + irt.flags, c.slots[i].flags);
        root[at + irt.state] = c.slots[i].state;
      }
    }
    const TableCensus census = Analyse(file);
    const std::vector<IndexFacts>& indexes = census.Tables().at(kTable).indexes;
    ASSERT_EQ(indexes.size(), 3u);
    EXPECT_EQ(indexes[0].id, 0);
    EXPECT_EQ(indexes[0].root_page, 77u);
    EXPECT_EQ(indexes[0].flags, ods::kIndexUnique);
    EXPECT_EQ(indexes[1].id, 2);
    EXPECT_EQ(indexes[1].root_page, 88u);
    EXPECT_EQ(indexes[1].flags, ods::kIndexForeign | ods::kIndexDescending);
    EXPECT_EQ(indexes[2].id, 4);
    EXPECT_EQ(indexes[2].root_page, 66u);
    EXPECT_EQ(indexes[2].flags, ods::kIndexPrimary | ods::kIndexExpression | ods::kIndexCondition);
  }
}

// A blob header record of the layout given, listing `pages`; its segment count (7) sits where
// ODS 14 has it, under the older layout's level byte.
std::vector<uint8_t> BlobHeader(const ods::BlobHeaderLayout& blh, uint8_t level, uint64_t length,
                                const std::vector<uint32_t>& pages) {
  std::vector<uint8_t> r(ods::kBlhSize + 4 * pages.size(), 0);
  Put16(r, ods::kBlhFlagsOffset, ods::kRecBlob);
  Put32(r, 12, 7);
  r[blh.level] = level;
  for (size_t i = 0; i < blh.length_bytes; ++i) {
    r[blh.length + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  for (size_t i = 0; i < pages.size(); ++i) Put32(r, ods::kBlhPageOffset + 4 * i, pages[i]);
  return r;
}

// A table with a blob of level 0 (100 bytes) and one of level 1 (`long_length`, three pages).
TableCensus BlobTable(uint16_t pattern, uint16_t minor, uint64_t long_length) {
  const ods::BlobHeaderLayout& blh = ods::BlobHeaderLayoutFor(ods::HeaderLayoutFor(pattern).family);
  File file(pattern, minor);
  file.Table(kTable);
  file.DataPage(kTable,
                {BlobHeader(blh, 0, 100, {}), BlobHeader(blh, 1, long_length, {40, 41, 42})});
  return Analyse(file);
}

// Blob headers: ODS 14 keeps the level at byte 27 and a 64-bit total length at 16.
TEST(SystemRecordsTest, BlobHeadersOfEachLayout) {
  for (const uint16_t pattern : {uint16_t{0x800D}, uint16_t{0x800E}}) {
    SCOPED_TRACE(pattern);
    const uint64_t long_length = pattern == 0x800E ? uint64_t{5} << 30 : 3000000;
    const TableCensus census = BlobTable(pattern, 0, long_length);
    const RecordFigures& r = census.Tables().at(kTable).records;
    EXPECT_EQ(r.blobs_by_level, (std::array<uint64_t, 3>{1, 1, 0}));
    EXPECT_EQ(r.BlobLength(), 100 + long_length);
    EXPECT_EQ(r.BlobPages(), 3u);
  }
}

// Firebird 5.0.2's tool prints a line per blob level in use, with its length and pages, and the
// table's size; Firebird 4's (and 3's) one line of counts.
TEST(SystemRecordsTest, BlobLevelLinesFollowTheRelease) {
  const TableCensus v4 = BlobTable(0x800D, 0, 3000000);
  const std::string v4_text = RenderTablesText(v4);
  EXPECT_NE(v4_text.find("    Blobs: 2, total length: 3000100, blob pages: 3\r\n"
                         "        Level 0: 1, Level 1: 1, Level 2: 0\r\n"),
            std::string::npos);
  EXPECT_EQ(v4_text.find("Table size"), std::string::npos);

  const TableCensus v5 = BlobTable(0x800D, 1, 3000000);
  const TableFacts& t = v5.Tables().at(kTable);
  const std::string bytes = std::to_string(kPageSize * (t.pointer_pages + t.data_pages + 3));
  EXPECT_NE(RenderTablesText(v5).find("    Blobs: 2, total length: 3000100, blob pages: 3\r\n"
                                      "        Level 0: 1, total length: 100, blob pages: 0\r\n"
                                      "        Level 1: 1, total length: 3000000, blob pages: 3\r\n"
                                      "    Table size: " +
                                      bytes + " bytes\r\n"),
            std::string::npos);
}

// A format's length comes from its descriptor in RDB$FORMATS, as Firebird's tool reads it: a
// Firebird 5 record under 9 bytes is stored as it is and padded to 9, so its own length says 9.
TEST(SystemRecordsTest, FormatLengthFromItsDescriptor) {
  const ods::SystemRecordLayout& l = ods::kSystemRecordsOds131;
  for (const bool with_descriptor : {true, false}) {
    SCOPED_TRACE(with_descriptor);
    File file(0x800D, 1);
    // RDB$FORMATS: format 1 of the table, its descriptor the blob at line 1 of the same page.
    std::vector<uint8_t> row(16, 0);
    Put16(row, ods::kFormatsRelationIdOffset, kTable);
    Put16(row, ods::kFormatsFormatOffset, 1);
    Put16(row, ods::kFormatsDescriptorOffset, ods::kRelationFormats);
    Put32(row, ods::kFormatsDescriptorOffset + 4, 1);
    // One INTEGER after the 4-byte null bitmap: offset 4, length 4; a segment of 14 bytes.
    std::vector<uint8_t> blob(ods::kBlhSize + 2 + 2 + ods::kDescriptorSize, 0);
    Put16(blob, ods::kBlhFlagsOffset, ods::kRecBlob);
    Put16(blob, ods::kBlhSize, 2 + ods::kDescriptorSize);
    Put16(blob, ods::kBlhSize + 2, 1);
    Put16(blob, ods::kBlhSize + 4 + ods::kDescriptorLengthOffset, 4);
    Put32(blob, ods::kBlhSize + 4 + ods::kDescriptorOffsetOffset, 4);
    std::vector<std::vector<uint8_t>> formats = {Record(5, ods::kRecNotPacked, row)};
    if (with_descriptor) formats.push_back(blob);
    file.DataPage(ods::kRelationFormats, formats);
    file.DataPage(ods::kRelationRelations,
                  {Record(5, 0, Compress(RelationImage(l, kTable, "T"), true))});
    std::vector<uint8_t> record = Record(5, ods::kRecNotPacked, {0, 0, 0, 0, 1, 2, 3, 4, 0});
    record[ods::kRhdFormatOffset] = 1;
    file.DataPage(kTable, {record, record});
    file.Table(kTable);
    const TableCensus census = Analyse(file);
    EXPECT_TRUE(census.Names().Problems().empty());
    EXPECT_EQ(census.Tables().at(kTable).records.records, 2u);
    EXPECT_NE(RenderTablesText(census).find(
                  with_descriptor ? "Average unpacked length: 8.00, compression ratio: 0.89"
                                  : "Average unpacked length: 9.00, compression ratio: 1.00"),
              std::string::npos);
  }
}

// Where no descriptor gives a format's length, its first whole record's expanded length stands in,
// and a big record's, with its fragments. A damaged fragment pointer that names a whole record
// of another format adds what that one expands to, as a fragment would.
TEST(SystemRecordsTest, FragmentPointerToAWholeRecordAddsItsExpandedLength) {
  File file(0x800D, 1);
  std::vector<uint8_t> row(16, 0);
  Put16(row, ods::kFormatsRelationIdOffset, kTable);
  Put16(row, ods::kFormatsFormatOffset, 1);
  file.DataPage(ods::kRelationFormats, {Record(5, ods::kRecNotPacked, row)});
  file.DataPage(
      ods::kRelationRelations,
      {Record(5, 0, Compress(RelationImage(ods::kSystemRecordsOds131, kTable, "T"), true))});
  const uint32_t page = file.Next();
  std::vector<uint8_t> head =
      Record(5, ods::kRecNotPacked, std::vector<uint8_t>(10, 1), 0, 0, page, 1);
  head[ods::kRhdFormatOffset] = 1;
  std::vector<uint8_t> whole = Record(5, ods::kRecNotPacked, std::vector<uint8_t>(7, 2), page, 2);
  whole[ods::kRhdFormatOffset] = 2;
  file.DataPage(kTable, {head, whole, Record(4, ods::kRecChain | ods::kRecNotPacked, {3, 3, 3})});
  file.Table(kTable);
  const TableCensus census = Analyse(file);
  const RecordFigures& r = census.Tables().at(kTable).records;
  EXPECT_EQ(r.records, 2u);
  EXPECT_EQ(r.versions, 1u);
  EXPECT_EQ(r.fragments, 1u);
  // Format 1 (the only one RDB$FORMATS lists): 10 bytes of the head and 7 of the record it names.
  EXPECT_EQ(r.format_space, 17u);
}

// Each damaged record is a problem of its own; the other records and the tables go on.
TEST(SystemRecordsTest, DamagedRecordsAreReportedAndSkipped) {
  const ods::SystemRecordLayout& l = ods::kSystemRecordsOds131;
  File file(0x800D, 1);
  const uint32_t page = file.Next();
  std::vector<uint8_t> overrun = Compress(RelationImage(l, 203, "OVERRUN"), true);
  overrun.insert(overrun.begin(), {120, 'x'});  // says 120 bytes follow, fewer do
  file.DataPage(
      ods::kRelationRelations,
      {Record(5, 0, Compress(RelationImage(l, kTable, "GOOD"), true)), Record(5, 0, overrun),
       // Fragment chains: one to itself, one to a missing line.
       Record(5, ods::kRecFragment, {1, 'a'}, 0, 0, page, 2), Record(5, 0, {1, 'a'}, 0, 0, page, 2),
       Record(5, 0, {1, 'a'}, 0, 0, page, 40), Record(5, 0, {1, 'a'}),
       // A back version that is not there.
       Record(150, 0, {1, 'a'}, page + 5, 3)});
  // A slot whose record runs past the page, and a record cut short of its header.
  std::vector<uint8_t>& p = file.Page(page);
  Put16(p, ods::kDpgCountOffset, 9);
  Put16(p, ods::kDpgSlotsOffset + 4 * 7, static_cast<uint16_t>(kPageSize - 4));
  Put16(p, ods::kDpgSlotsOffset + 4 * 7 + 2, 40);
  Put16(p, ods::kDpgSlotsOffset + 4 * 8, static_cast<uint16_t>(kPageSize - 100));
  Put16(p, ods::kDpgSlotsOffset + 4 * 8 + 2, 6);
  // Every transaction from the oldest interesting one on still active.
  file.DataPage(0, {});
  file.Page(file.Next() - 1).assign(kPageSize, 0);
  file.Page(file.Next() - 1)[0] = ods::kTransactionPage;
  file.Table(kTable);
  file.Table(203);
  const TableCensus census = Analyse(file);
  EXPECT_EQ(census.Tables().at(kTable).name, "GOOD");
  EXPECT_EQ(census.Tables().at(203).name, "");
  std::vector<RecordProblem::Kind> kinds;
  for (const RecordProblem& r : census.Names().Problems()) kinds.push_back(r.kind);
  using K = RecordProblem::Kind;
  for (K k : {K::kPastPage, K::kShortHeader, K::kCompression, K::kFragmentLoop, K::kFragmentMissing,
              K::kShortImage, K::kVersionMissing}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), k), kinds.end()) << static_cast<int>(k);
  }
  const std::string text = RenderTablesText(census);
  EXPECT_NE(text.find("relation 203 (203)"), std::string::npos);
  EXPECT_NE(text.find("slot 7 runs past the end of its page"), std::string::npos);
  EXPECT_NE(text.find("slot 1 has compressed data that overruns the record"), std::string::npos);
}

}  // namespace
}  // namespace pagelore
