// The per-table and per-index analysis held figure by figure against fbstat -a -s on real
// Firebird 3 databases made by the embedded engine (tables.sql: many small tables, wide and
// narrow rows, records longer than a page, deletes and a sweep, a dropped table, unique,
// descending, expression, foreign-key and deep indexes), and on encrypted copies of them.
//
// Both reports are read by one parser: a table starts at an unindented line "NAME (id)", an
// index at "    Index NAME (id)", figures are "label: value" pairs and fill lines
// "a - b% = n". Every figure fbstat prints must be in ours, as printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "census/consumer_pass.h"
#include "census/ods.h"
#include "census/record_sizes.h"
#include "census/table_facts.h"
#include "stats/restore_estimate.h"
#include "stats/table_report.h"
#include "tests/firebird/engine_suite.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/feed_pages.h"

namespace pagelore {
namespace {

using testing::EngineSuite;
using testing::MadeOnce;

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
  std::string path;
  std::string fbstat;
  std::string ours;
  std::vector<uint8_t> bytes;
  TableCensus census;
  RecordSizes records;
  // Its copy made by gbak -b then gbak -c, on first use; empty when not made yet.
  std::string restored_path;
};

// A database of the fixture: made by the scripts at `page_size`, or the gbak restored copy of
// that one.
struct Variant {
  int page_size;
  bool restored;
};

class TablesTest : public EngineSuite<TablesTest, ::testing::TestWithParam<Variant>> {
 public:
  static void Release() { made_.Clear(); }

 protected:
  void SetUp() override {
    EngineSuite::SetUp();
    if (Stopped()) return;
    if (GetParam().restored && tools().gbak.empty()) GTEST_SKIP() << "gbak not found";
  }

  // The database of this variant, made on first use.
  const Made* Database() { return Database(GetParam()); }
  static const Made* Database(Variant variant) {
    return made_.Get({variant.page_size, variant.restored}, [&](Made& m) {
      if (variant.restored) {
        m.path = Restored(Database({variant.page_size, false}));
      } else {
        m.path = CreateDatabase("tables" + std::to_string(variant.page_size) + ".fdb",
                                variant.page_size, {"tables.sql"});
      }
      m.fbstat = engine().FbstatTables(m.path);
      std::string error;
      ConsumerList both({&m.census, &m.records});
      if (!ReadPagesInto(m.path, false, both, &error)) throw std::runtime_error(error);
      m.ours = RenderTablesText(m.census);
      m.bytes = testing::ReadWholeFile(m.path);
    });
  }
  // The gbak restored copy of `made`, made on first use.
  static std::string Restored(const Made* made) {
    if (made == nullptr) throw std::runtime_error("no database to back up");
    Made& m = const_cast<Made&>(*made);
    if (m.restored_path.empty()) {
      const std::string restored = m.path.substr(0, m.path.size() - 4) + "-restored.fdb";
      engine().BackupAndRestore(m.path, m.path + ".fbk", restored);
      std::filesystem::remove(m.path + ".fbk");
      m.restored_path = restored;
    }
    return m.restored_path;
  }

  static inline MadeOnce<std::pair<int, bool>, Made> made_;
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
  const uint32_t page_size = GetParam().page_size;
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

// The size after a backup and restore, estimated from the file, against a real gbak -b and
// gbak -c of it. A restored copy is taken as its own rebuild: restoring it again gives it back.
TEST_P(TablesTest, RestoreEstimateWithinTenPercentOfGbak) {
  const Made* db = Database();
  if (db == nullptr) return;
  if (tools().gbak.empty()) GTEST_SKIP() << "gbak not found";
  const RestoreEstimate estimate = EstimateRestore(db->census, db->records);
  ASSERT_TRUE(estimate.available);
  std::string restored;
  ASSERT_NO_THROW(restored = GetParam().restored ? db->path : Restored(db));
  const auto real = static_cast<double>(std::filesystem::file_size(restored));
  const double error = (static_cast<double>(estimate.bytes) - real) / real;
  std::printf("[ restore  ] %s: estimate %llu bytes, gbak %.0f bytes, error %+.1f %%\n",
              db->path.c_str(), static_cast<unsigned long long>(estimate.bytes), real, 100 * error);
  EXPECT_LT(std::abs(error), 0.10) << RestoreEstimateText(estimate);
  EXPECT_EQ(estimate.pages * GetParam().page_size, estimate.bytes);
}

// 4096: the deepest indexes (four levels); 8192: the common default; 16384: the largest page
// the engine makes; and a gbak restored copy of the 8192 one (freshly packed pages and indexes).
INSTANTIATE_TEST_SUITE_P(Databases, TablesTest,
                         ::testing::Values(Variant{4096, false}, Variant{8192, false},
                                           Variant{16384, false}, Variant{8192, true}),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return "Page" + std::to_string(info.param.page_size) +
                                  (info.param.restored ? "Restored" : "");
                         });

}  // namespace
}  // namespace pagelore
