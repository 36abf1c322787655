// The per-table and per-index analysis held figure by figure against fbstat -a -s on real
// Firebird 3 databases made by the embedded engine (tables.sql: many small tables, wide and
// narrow rows, records longer than a page, deletes and a sweep, a dropped table, unique,
// descending, expression, foreign-key and deep indexes), and on encrypted copies of them.
//
// Both reports are read by one parser: a table starts at an unindented line "NAME (id)", an
// index at "    Index NAME (id)", figures are "label: value" pairs and fill lines
// "a - b% = n". Every figure fbstat prints must be in ours, as printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "census/consumer_pass.h"
#include "census/ods.h"
#include "census/table_facts.h"
#include "stats/table_report.h"
#include "tests/firebird/firebird_engine.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/feed_pages.h"

namespace pagelore {
namespace {

using testing::FirebirdEngine;
using testing::FirebirdTools;
using testing::TempDir;

struct Block {
  std::string name;
  std::map<std::string, std::string> figures;  // by lower-case label
  std::vector<std::string> fill;
};
struct TableBlock : Block {
  std::map<int, Block> indexes;
};

std::map<int, TableBlock> ParseStatistics(const std::string& text) {
  static const std::regex kTable(R"(^(\S.*) \((\d+)\)$)");
  static const std::regex kIndex(R"(^\s+Index (.*) \((\d+)\)$)");
  static const std::regex kFill(R"(^\s+\d+ - \d+% = (\d+)$)");
  static const std::regex kPair(R"(([A-Za-z][A-Za-z ]*): ([0-9.%]+))");
  std::map<int, TableBlock> tables;
  TableBlock* table = nullptr;
  Block* index = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, kTable)) {
      table = &tables[std::stoi(m[2])];
      table->name = m[1];
      index = nullptr;
      continue;
    }
    if (table == nullptr) continue;
    if (std::regex_match(line, m, kIndex)) {
      index = &table->indexes[std::stoi(m[2])];
      index->name = m[1];
      continue;
    }
    Block& at = index ? *index : *table;
    if (std::regex_match(line, m, kFill)) {
      at.fill.push_back(m[1]);
      continue;
    }
    for (std::sregex_iterator it(line.begin(), line.end(), kPair), done; it != done; ++it) {
      std::string label = (*it)[1];
      for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      at.figures[label] = (*it)[2];
    }
  }
  return tables;
}

// Compares every figure of `expected` (fbstat's) with `actual` (ours); returns how many.
int CompareBlock(const Block& expected, const Block& actual, const std::string& where) {
  int compared = 0;
  EXPECT_EQ(actual.name, expected.name) << where;
  for (const auto& [label, value] : expected.figures) {
    auto it = actual.figures.find(label);
    EXPECT_TRUE(it != actual.figures.end() && it->second == value)
        << where << " " << label << ": fbstat " << value << ", ours "
        << (it == actual.figures.end() ? "missing" : it->second);
    ++compared;
  }
  EXPECT_EQ(actual.fill, expected.fill) << where << " fill distribution";
  return compared + static_cast<int>(expected.fill.size());
}

struct Made {
  std::string failure;
  std::string path;
  std::string fbstat;
  std::string ours;
  std::vector<uint8_t> bytes;
  TableCensus census;
};

class TablesTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    tools_ = FirebirdTools::Find();
    if (!tools_.Missing().empty()) return;
    dir_ = std::make_unique<TempDir>();
    engine_ = std::make_unique<FirebirdEngine>(tools_, dir_->path());
  }
  static void TearDownTestSuite() {
    made_.clear();
    engine_.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (!tools_.Missing().empty()) {
      GTEST_SKIP() << "Firebird tools not found: " << tools_.Missing();
    }
  }

  // The database of this page size, made on first use.
  const Made* Database() {
    std::unique_ptr<Made>& slot = made_[GetParam()];
    if (!slot) {
      slot = std::make_unique<Made>();
      Made& m = *slot;
      m.path = dir_->File("tables" + std::to_string(GetParam()) + ".fdb");
      try {
        engine_->CreateDatabase(m.path, GetParam(), {PAGELORE_FIREBIRD_SCRIPTS_DIR "/tables.sql"});
        m.fbstat = engine_->FbstatTables(m.path);
        std::string error;
        if (!ReadPagesInto(m.path, false, m.census, &error)) throw std::runtime_error(error);
        m.ours = RenderTablesText(m.census);
        m.bytes = testing::ReadWholeFile(m.path);
      } catch (const std::exception& e) {
        m.failure = e.what();
      }
    }
    if (!slot->failure.empty()) {
      ADD_FAILURE() << slot->failure;
      return nullptr;
    }
    return slot.get();
  }

  static inline FirebirdTools tools_;
  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<FirebirdEngine> engine_;
  static inline std::map<int, std::unique_ptr<Made>> made_;
};

TEST_P(TablesTest, EveryFigureEqualsFbstat) {
  const Made* db = Database();
  if (db == nullptr) return;
  const std::map<int, TableBlock> fbstat = ParseStatistics(db->fbstat);
  const std::map<int, TableBlock> ours = ParseStatistics(db->ours);
  ASSERT_GT(fbstat.size(), 45u) << db->fbstat;
  int compared = 0;
  for (const auto& [id, expected] : fbstat) {
    auto it = ours.find(id);
    if (it == ours.end()) {
      ADD_FAILURE() << "table " << expected.name << " (" << id << ") missing";
      continue;
    }
    const std::string where = expected.name;
    compared += CompareBlock(expected, it->second, where);
    for (const auto& [index_id, index] : expected.indexes) {
      auto found = it->second.indexes.find(index_id);
      if (found == it->second.indexes.end()) {
        ADD_FAILURE() << where << " index " << index.name << " missing";
        continue;
      }
      compared += CompareBlock(index, found->second, where + " index " + index.name);
    }
  }
  EXPECT_GT(compared, 1400);
  // Only what fbstat lists: the dropped table's pages are free.
  for (const auto& [id, t] : ours) {
    EXPECT_TRUE(fbstat.count(id)) << "ours only: " << t.name;
  }
  EXPECT_TRUE(db->census.Problems().empty());
  EXPECT_TRUE(db->census.Names().Problems().empty());
}

// What the fixture is built to hold, so the comparison above covers it.
TEST_P(TablesTest, FixtureHoldsDeepIndexesBigRecordsAndFreedPages) {
  const Made* db = Database();
  if (db == nullptr) return;
  uint32_t deepest = 0;
  uint64_t orphans = 0;
  bool descending = false, expression = false, foreign = false, unique = false;
  for (const auto& [id, t] : db->census.Tables()) {
    orphans += t.orphan_pages;
    for (const IndexFacts& i : t.indexes) {
      deepest = std::max(deepest, i.depth);
      descending |= (i.flags & ods::kIndexDescending) != 0;
      expression |= (i.flags & ods::kIndexExpression) != 0;
      foreign |= (i.flags & ods::kIndexForeign) != 0;
      unique |= id >= ods::kFirstUserRelation && (i.flags & ods::kIndexUnique) != 0;
      // Pages by level: one root, and the leaf level the walk reached.
      if (i.depth > 0) {
        ASSERT_EQ(i.pages_by_level.size(), i.depth) << t.name << " " << i.name;
        EXPECT_EQ(i.pages_by_level.back(), 1u) << t.name << " " << i.name;
        EXPECT_EQ(i.pages_by_level.front(), i.leaf_buckets) << t.name << " " << i.name;
      }
    }
  }
  EXPECT_GE(deepest, 3u);
  EXPECT_GT(orphans, 0u);
  EXPECT_TRUE(descending && expression && foreign && unique);
  EXPECT_EQ(db->ours.find("GONE"), std::string::npos);
}

// An encrypted copy: data, b-tree, blob and generator pages marked encrypted and their bodies
// scrambled, the header's encrypted flag set. What pointer and index root pages tell stays;
// what needs the bodies is unknown, never guessed.
TEST_P(TablesTest, EncryptedCopyKeepsWhatPlainPagesTell) {
  const Made* db = Database();
  if (db == nullptr) return;
  std::vector<uint8_t> bytes = db->bytes;
  const uint32_t page_size = GetParam();
  const ods::HeaderLayout& layout = ods::HeaderLayoutFor(0x800C);
  bytes[layout.flags] |= static_cast<uint8_t>(layout.encrypted_flag);
  uint32_t seed = 12345;
  for (size_t at = page_size; at + page_size <= bytes.size(); at += page_size) {
    const uint8_t type = bytes[at];
    if (type != ods::kDataPage && type != ods::kBtreePage && type != ods::kBlobPage &&
        type != ods::kGeneratorPage) {
      continue;
    }
    bytes[at + ods::kPageFlagsOffset] |= ods::kEncryptedPageFlag;
    for (size_t i = ods::kPageHeaderSize; i < page_size; ++i) {
      seed = seed * 1103515245 + 12345;
      bytes[at + i] = static_cast<uint8_t>(seed >> 16);
    }
  }
  TableCensus encrypted;
  testing::FeedPages(bytes, encrypted);

  ASSERT_EQ(encrypted.Tables().size(), db->census.Tables().size());
  for (const auto& [id, clear] : db->census.Tables()) {
    const TableFacts& t = encrypted.Tables().at(id);
    const std::string where = clear.name;
    EXPECT_EQ(t.name, "") << where;
    EXPECT_EQ(t.primary_pointer_page, clear.primary_pointer_page) << where;
    EXPECT_EQ(t.index_root_page, clear.index_root_page) << where;
    EXPECT_EQ(t.pointer_pages, clear.pointer_pages) << where;
    EXPECT_EQ(t.data_page_slots, clear.data_page_slots) << where;
    EXPECT_EQ(t.data_pages, clear.data_pages) << where;
    EXPECT_EQ(t.primary_pages, clear.primary_pages) << where;
    EXPECT_EQ(t.swept_pages, clear.swept_pages) << where;
    EXPECT_EQ(t.full_pages, clear.full_pages) << where;
    EXPECT_EQ(t.empty_pages, clear.empty_pages) << where;
    if (clear.data_pages > 0) {
      EXPECT_FALSE(t.AverageFill(page_size).has_value()) << where;
    }
    size_t built = 0;
    for (const IndexFacts& i : t.indexes) {
      if (i.root_page == 0) continue;
      ++built;
      EXPECT_FALSE(i.readable) << where << " index " << int{i.id};
      EXPECT_EQ(i.nodes, 0u);
    }
    size_t clear_built = 0;
    for (const IndexFacts& i : clear.indexes) clear_built += i.root_page != 0;
    EXPECT_EQ(built, clear_built) << where;
  }
  const std::string text = RenderTablesText(encrypted);
  EXPECT_NE(text.find("relation 131 (131)"), std::string::npos);
  EXPECT_NE(text.find("Index index 0 of relation 131 (0)"), std::string::npos);
  EXPECT_NE(text.find("average fill: unknown (encrypted)"), std::string::npos);
  EXPECT_NE(text.find("Data pages are encrypted: tables and indexes whose names"),
            std::string::npos);
}

// 4096: the deepest indexes (four levels); 8192: the common default.
INSTANTIATE_TEST_SUITE_P(PageSizes, TablesTest, ::testing::Values(4096, 8192),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Page" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace pagelore
