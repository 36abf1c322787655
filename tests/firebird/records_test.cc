// Record-level figures (records, back versions, fragments, formats, blobs) held figure by figure
// against fbstat -a -r -s on one real Firebird 3 database (records.sql, then versions.sql with
// no sweep after it), before and after a sweep; and the accounting of every page on it and on
// copies damaged on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "census/btree_node.h"
#include "census/consumer_pass.h"
#include "census/ods.h"
#include "census/table_facts.h"
#include "stats/table_report.h"
#include "tests/firebird/engine_suite.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/feed_pages.h"

namespace pagelore {
namespace {

using testing::EngineSuite;
using Kind = SpaceAccounting::Conflict::Kind;

// Every "label: value" figure of a statistics report, by table id, then by index id ("" for
// the table's own lines) and lower-case label.
using Figures = std::map<int, std::map<std::pair<std::string, std::string>, std::string>>;

Figures ParseFigures(const std::string& text) {
  static const std::regex kTable(R"(^(\S.*) \((\d+)\)\r?$)");
  static const std::regex kIndex(R"(^\s+Index (.*) \((\d+)\)\r?$)");
  static const std::regex kPair(R"(([A-Za-z][A-Za-z ]*): ([0-9.%]+))");
  Figures figures;
  int table = -1;
  std::string index;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (std::regex_match(line, m, kTable)) {
      table = std::stoi(m[2]);
      index.clear();
      continue;
    }
    if (table < 0) continue;
    if (std::regex_match(line, m, kIndex)) {
      index = m[2];
      continue;
    }
    for (std::sregex_iterator it(line.begin(), line.end(), kPair), done; it != done; ++it) {
      std::string label = (*it)[1];
      for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      figures[table][{index, label}] = (*it)[2];
    }
  }
  return figures;
}

// The accounting's four parts add up to the pages read.
void ExpectAddsUp(const SpaceAccounting& a, const std::string& where) {
  EXPECT_EQ(a.tables_pages + a.structure_pages + a.free_pages + a.unowned_pages, a.page_count)
      << where;
  EXPECT_LE(a.free_tail_pages, a.free_pages) << where;
  uint64_t by_kind = 0;
  for (const auto& [type, n] : a.unowned_by_type) by_kind += n;
  EXPECT_EQ(by_kind, a.unowned_pages) << where;
}

uint64_t OwnedTotal(const TableCensus& census) {
  uint64_t total = 0;
  for (const auto& [id, t] : census.Tables()) total += t.owned.Total();
  return total;
}

const TableFacts& Named(const TableCensus& census, const std::string& name) {
  for (const auto& [id, t] : census.Tables()) {
    if (t.name == name) return t;
  }
  throw std::runtime_error("no table " + name);
}

struct State {
  std::string fbstat;
  std::vector<uint8_t> bytes;
  TableCensus census;
};

class RecordsTest : public EngineSuite<RecordsTest> {
 public:
  static void Make() {
    const std::string path = CreateDatabase("records.fdb", 4096, {"records.sql"});
    engine().Isql(testing::ReadFile(Script("versions.sql")), path);
    Read(path, before_);
    engine().Gfix({"-sweep", path});
    Read(path, swept_);
  }
  static void Release() {
    before_.reset();
    swept_.reset();
  }

 protected:
  static void Read(const std::string& path, std::unique_ptr<State>& state) {
    state = std::make_unique<State>();
    state->fbstat = engine().Fbstat(path);
    state->bytes = testing::ReadWholeFile(path);
    testing::FeedPages(state->bytes, state->census);
  }

  static inline std::unique_ptr<State> before_;
  static inline std::unique_ptr<State> swept_;
};

TEST_F(RecordsTest, EveryFigureEqualsFbstatBeforeAndAfterTheSweep) {
  for (const State* state : {before_.get(), swept_.get()}) {
    const std::string where = state == before_.get() ? "before the sweep" : "after the sweep";
    const Figures fbstat = ParseFigures(state->fbstat);
    const Figures ours = ParseFigures(RenderTablesText(state->census));
    ASSERT_GE(fbstat.size(), 40u) << state->fbstat;
    int compared = 0;
    for (const auto& [id, expected] : fbstat) {
      for (const auto& [key, value] : expected) {
        auto table = ours.find(id);
        const std::string* actual = nullptr;
        if (table != ours.end()) {
          auto it = table->second.find(key);
          if (it != table->second.end()) actual = &it->second;
        }
        EXPECT_TRUE(actual != nullptr && *actual == value)
            << where << ": table " << id << " index '" << key.first << "' " << key.second
            << ": fbstat " << value << ", ours " << (actual ? *actual : "missing");
        ++compared;
      }
    }
    EXPECT_GT(compared, 1500) << where;
    EXPECT_TRUE(state->census.Problems().empty()) << where;
  }
}

// What the fixture is built to hold, so that the comparison above covers it.
TEST_F(RecordsTest, FixtureHoldsVersionsFragmentsFormatsAndEveryBlobLevel) {
  const TableCensus& c = before_->census;
  const RecordFigures& docs = Named(c, "DOCS").records;
  EXPECT_EQ(docs.blobs_by_level, (std::array<uint64_t, 3>{200, 20, 1}));
  EXPECT_GE(docs.max_versions, 12u);
  const RecordFigures& churn = Named(c, "CHURN").records;
  EXPECT_GE(churn.max_versions, 12u);
  EXPECT_GT(churn.versions, 2000u);
  const RecordFigures& big = Named(c, "BIG").records;
  EXPECT_GE(big.max_fragments, 4u);
  EXPECT_GT(big.big_record_pages, 0u);
  const RecordFigures& shapes = Named(c, "SHAPES").records;
  EXPECT_EQ(shapes.total_formats, 5u);
  EXPECT_EQ(shapes.used_formats, 4u);
  // Each format's length is read from its descriptor in RDB$FORMATS, as fbstat reads it: for
  // CALC, whose last field is computed, not the length its records expand to.
  const TableFacts& calc = Named(c, "CALC");
  EXPECT_EQ(calc.records.records, 3u);
  EXPECT_NE(calc.records.format_space, 3u * 8);
  size_t formats = 0;
  for (const auto& [relation, numbers] : c.Names().Formats()) formats += numbers.size();
  EXPECT_GE(formats, 5u);
  EXPECT_EQ(c.Names().FormatLengths().size(), formats);
  EXPECT_EQ(Named(swept_->census, "CHURN").records.versions, 0u);
  // The dropped table's pages are free again: nothing names them.
  EXPECT_THROW(Named(c, "DOOMED"), std::runtime_error);
}

// On a sound file every page has one owner: tables, structures or the free list; the blob
// pages of every level belong to the table whose records hold them.
TEST_F(RecordsTest, SoundFileAccountsForEveryPageOnce) {
  for (const State* state : {before_.get(), swept_.get()}) {
    const SpaceAccounting& a = state->census.Accounting();
    ExpectAddsUp(a, "sound");
    EXPECT_EQ(a.page_count, state->bytes.size() / 4096);
    EXPECT_EQ(a.unowned_pages, 0u);
    EXPECT_EQ(a.conflict_count, 0u);
    EXPECT_EQ(OwnedTotal(state->census), a.tables_pages);
    EXPECT_GT(a.free_pages, 0u);
  }
  const TableCensus& c = before_->census;
  const TableFacts& docs = Named(c, "DOCS");
  EXPECT_EQ(docs.owned.blob, docs.records.BlobPages());
  const TableFacts& big = Named(c, "BIG");
  EXPECT_EQ(big.owned.orphan, big.orphan_pages);
  EXPECT_EQ(big.owned.data, big.data_pages + big.orphan_pages);
  const std::string json = RenderAccountingJson(c);
  const SpaceAccounting& a = c.Accounting();
  for (const std::string& field : std::vector<std::string>{
           "\"tables_pages\": " + std::to_string(a.tables_pages),
           "\"structure_pages\": " + std::to_string(a.structure_pages),
           "\"free_pages\": " + std::to_string(a.free_pages),
           "\"free_tail_pages\": " + std::to_string(a.free_tail_pages), "\"unowned_pages\": 0",
           "\"unowned_by_kind\": {}", "\"conflicts\": []"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
  }
  EXPECT_NE(RenderTablesText(c).find("Where the space is"), std::string::npos);
}

// A table's total, wherever it is shown, is the pages the accounting gives it: on a sound file
// the pointer, data and blob pages fbstat counts and its indexes' pages; the totals of all
// tables are the accounting's share of the tables.
TEST_F(RecordsTest, TableTotalsHoldBlobPagesAndAddUpToTheAccounting) {
  const TableCensus& c = before_->census;
  const TableFacts& docs = Named(c, "DOCS");
  const Figures parsed = ParseFigures(before_->fbstat);
  const auto& fbstat = parsed.at(docs.id);
  const uint64_t blob_pages = std::stoull(fbstat.at({"", "blob pages"}));
  ASSERT_GT(blob_pages, 0u);
  uint64_t index_pages = 0;
  for (const IndexFacts& i : docs.indexes) {
    for (uint64_t n : i.pages_by_level) index_pages += n;
  }
  ASSERT_GT(index_pages, 0u);
  const uint64_t total = std::stoull(fbstat.at({"", "pointer pages"})) +
                         std::stoull(fbstat.at({"", "data pages"})) + blob_pages + index_pages;

  uint64_t all = 0;
  std::optional<uint64_t> reported;
  for (const TableReport& t : ReportTables(c)) {
    all += t.pages;
    if (t.name == "DOCS") reported = t.pages;
  }
  EXPECT_EQ(reported, total);
  EXPECT_EQ(all, c.Accounting().tables_pages);
  const std::string pages = std::to_string(total);
  EXPECT_EQ(ParseFigures(RenderTablesText(c)).at(docs.id).at({"", "size"}), pages);
  EXPECT_NE(("\r\n" + RenderTablesCsv(c)).find("\r\ntable,DOCS,2," + pages + ","),
            std::string::npos);
  const std::string json = RenderTablesJson(c);
  const size_t at = json.find("{\"name\": \"DOCS\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(json.find("\"pages\": " + pages + ", \"megabytes\": ", at),
            json.find("\"pages\": ", at));
}

// Copies damaged on purpose: a page leaked (its pointer page slot cleared, or a free page marked
// in use) is in use with no owner; a data page listed twice is a contradiction, counted once.
TEST_F(RecordsTest, LeakedPagesAreUnownedAndDoubleReferencesConflict) {
  const uint32_t page_size = 4096;
  const TableFacts& churn = Named(before_->census, "CHURN");
  const uint32_t pointer = churn.primary_pointer_page;
  const auto slot_at = [&](uint32_t slot) {
    return size_t{pointer} * page_size + ods::kPpgPagesOffset + 4 * slot;
  };
  const std::vector<uint8_t>& sound = before_->bytes;
  const uint32_t first_data = ods::LoadU32(sound.data() + slot_at(0));
  const uint32_t second_data = ods::LoadU32(sound.data() + slot_at(1));
  // A free page among pages in use: its inventory bit (set = free) cleared.
  const size_t bitmap = size_t{page_size} + ods::HeaderLayoutFor(0x800C).pip_bits_offset;
  uint32_t free_page = 0;
  for (uint32_t n = 2; n < sound.size() / page_size / 2 && free_page == 0; ++n) {
    const bool free = (sound[bitmap + n / 8] >> (n % 8)) & 1;
    if (free && !TableCensus::IsStructure(sound[size_t{n} * page_size])) free_page = n;
  }
  ASSERT_NE(free_page, 0u);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::map<uint8_t, uint64_t> unowned;
    std::vector<SpaceAccounting::Conflict> conflicts;
  };
  const std::vector<Case> cases = {
      {"slot cleared",
       [&](std::vector<uint8_t>& b) { std::fill_n(&b[slot_at(0)], 4, 0); },
       {{ods::kDataPage, 1}},
       {}},
      {"free page marked used",
       [&](std::vector<uint8_t>& b) {
         b[bitmap + free_page / 8] &= static_cast<uint8_t>(~(1u << (free_page % 8)));
       },
       {{sound[size_t{free_page} * page_size], 1}},
       {}},
      {"data page listed twice",
       [&](std::vector<uint8_t>& b) {
         std::copy_n(sound.begin() + static_cast<std::ptrdiff_t>(slot_at(0)), 4,
                     b.begin() + static_cast<std::ptrdiff_t>(slot_at(1)));
       },
       {{ods::kDataPage, 1}},
       {{Kind::kReferencedTwice, first_data, pointer}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = sound;
    c.damage(bytes);
    TableCensus census;
    testing::FeedPages(bytes, census);
    const SpaceAccounting& a = census.Accounting();
    ExpectAddsUp(a, c.name);
    EXPECT_EQ(a.unowned_by_type, c.unowned) << c.name;
    EXPECT_EQ(a.unowned_pages, 1u) << c.name;
    ASSERT_EQ(a.conflicts.size(), c.conflicts.size()) << c.name;
    for (size_t i = 0; i < c.conflicts.size(); ++i) {
      EXPECT_EQ(a.conflicts[i].kind, c.conflicts[i].kind) << c.name;
      EXPECT_EQ(a.conflicts[i].page, c.conflicts[i].page) << c.name;
      EXPECT_EQ(a.conflicts[i].from, c.conflicts[i].from) << c.name;
    }
    EXPECT_EQ(OwnedTotal(census), a.tables_pages) << c.name;
  }
  // The page the second slot held is the one left without an owner; the table's own pages, as
  // the page map marks them, are those it was given.
  std::vector<uint8_t> bytes = sound;
  cases[2].damage(bytes);
  TableCensus census;
  census.KeepOwners(true);
  testing::FeedPages(bytes, census);
  EXPECT_EQ(census.UnownedPages(), std::vector<uint32_t>{second_data});
  EXPECT_TRUE(census.Unowned(second_data));
  EXPECT_FALSE(census.Unowned(first_data));
  const TableFacts& damaged = Named(census, "CHURN");
  const std::vector<uint32_t> pages = census.PagesOf(damaged.id);
  EXPECT_EQ(pages.size(), damaged.owned.Total());
  EXPECT_TRUE(std::binary_search(pages.begin(), pages.end(), first_data));
  EXPECT_TRUE(std::binary_search(pages.begin(), pages.end(), pointer));
  uint64_t index_pages = 0;
  for (const IndexFacts& i : damaged.indexes)
    index_pages += census.PagesOf(damaged.id, i.id).size();
  EXPECT_EQ(index_pages, damaged.owned.index);
}

// An index page whose header names another index: the index's walk takes it all the same, as
// Firebird's tool does, so the page map marks it with that index's pages.
TEST_F(RecordsTest, IndexPageNamingAnotherIndexIsMarkedWithTheWalkThatTookIt) {
  const uint32_t page_size = 4096;
  const TableFacts& churn = Named(before_->census, "CHURN");
  ASSERT_FALSE(churn.indexes.empty());
  const IndexFacts& key = churn.indexes[0];
  ASSERT_EQ(key.depth, 2u);
  std::vector<uint8_t> bytes = before_->bytes;
  // Its first leaf page: the root's first node's child.
  const uint8_t* root = bytes.data() + size_t{key.root_page} * page_size;
  BtreeNode node;
  ASSERT_TRUE(ReadNode(root, ods::kBtrNodesOffset + ods::LoadU16(root + ods::kBtrJumpSizeOffset),
                       page_size, false, node));
  const uint32_t leaf = node.child;
  bytes[size_t{leaf} * page_size + ods::kBtrIdOffset] = 9;  // no index of CHURN
  TableCensus census;
  census.KeepOwners(true);
  testing::FeedPages(bytes, census);
  const TableFacts& damaged = Named(census, "CHURN");
  const std::vector<uint32_t> pages = census.PagesOf(damaged.id, key.id);
  EXPECT_EQ(pages.size(), damaged.owned.index);
  EXPECT_TRUE(std::binary_search(pages.begin(), pages.end(), leaf));
  EXPECT_TRUE(std::binary_search(pages.begin(), pages.end(), key.root_page));
  EXPECT_TRUE(census.PagesOf(damaged.id, 9).empty());
  EXPECT_TRUE(
      std::any_of(census.Problems().begin(), census.Problems().end(), [&](const ChainProblem& p) {
        return p.kind == ChainProblem::Kind::kBtreeOwnerMismatch && p.page == leaf;
      }));
}

// An index root page whose count runs past 256 slots (found by the fuzzer): a slot there, read
// as the slot 256 below, gave the table two indexes of one id, each listing the other's pages.
TEST_F(RecordsTest, IndexRootSlotsPastTheOneByteIdAreNotRead) {
  const uint32_t page_size = 4096;
  const TableFacts& churn = Named(before_->census, "CHURN");
  ASSERT_FALSE(churn.indexes.empty());
  const IndexFacts& key = churn.indexes[0];
  std::vector<uint8_t> bytes = before_->bytes;
  uint8_t* root = bytes.data() + size_t{churn.index_root_page} * page_size;
  const ods::IndexRootLayout& irt = ods::kIndexRootLayoutOds8To13;
  root[ods::kIrtCountOffset] = 300 & 0xFF;
  root[ods::kIrtCountOffset + 1] = 300 >> 8;
  // Slot 256 + n names the root of index n.
  uint8_t* slot = root + irt.descriptors + size_t{irt.descriptor_size} * (256 + key.id);
  std::memset(slot, 0, irt.descriptor_size);
  for (int b = 0; b < 4; ++b)
    slot[irt.root_page + b] = static_cast<uint8_t>(key.root_page >> 8 * b);
  TableCensus census;
  census.KeepOwners(true);
  testing::FeedPages(bytes, census);
  const TableFacts& read = Named(census, "CHURN");
  ASSERT_EQ(read.indexes.size(), churn.indexes.size());
  for (size_t i = 0; i < read.indexes.size(); ++i) {
    EXPECT_EQ(read.indexes[i].id, churn.indexes[i].id);
    EXPECT_EQ(read.indexes[i].nodes, churn.indexes[i].nodes);
  }
  // Each index page is one index's.
  std::vector<uint32_t> index_pages;
  for (const IndexFacts& i : read.indexes) {
    const std::vector<uint32_t> pages = census.PagesOf(read.id, i.id);
    index_pages.insert(index_pages.end(), pages.begin(), pages.end());
  }
  std::sort(index_pages.begin(), index_pages.end());
  EXPECT_EQ(std::adjacent_find(index_pages.begin(), index_pages.end()), index_pages.end());
  EXPECT_EQ(index_pages.size(), read.owned.index);
}

// A data page naming relation 65535, which no relation has (found by the fuzzer): the table the
// analysis shows for it owns no page, and the page map marks none for it, not every page that
// has no owner.
TEST_F(RecordsTest, RelationIdNoRelationHasOwnsNoPage) {
  const uint32_t page_size = 4096;
  const TableFacts& churn = Named(before_->census, "CHURN");
  std::vector<uint8_t> bytes = before_->bytes;
  const uint32_t data = ods::LoadU32(bytes.data() + size_t{churn.primary_pointer_page} * page_size +
                                     ods::kPpgPagesOffset);
  bytes[size_t{data} * page_size + ods::kDpgRelationOffset] = 0xFF;
  bytes[size_t{data} * page_size + ods::kDpgRelationOffset + 1] = 0xFF;
  TableCensus census;
  census.KeepOwners(true);
  testing::FeedPages(bytes, census);
  ASSERT_EQ(census.Tables().count(0xFFFF), 1u);
  EXPECT_EQ(census.Tables().at(0xFFFF).owned.Total(), 0u);
  EXPECT_TRUE(census.PagesOf(0xFFFF).empty());
  ExpectAddsUp(census.Accounting(), "relation 65535");
}

}  // namespace
}  // namespace pagelore
