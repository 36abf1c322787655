#include "census/integrity_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "census/file_identity.h"
#include "census/scan.h"
#include "census/table_facts.h"
#include "stats/damage_report.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/feed_pages.h"
#include "tests/fixtures/page_driver.h"
#include "tests/fixtures/recording_host.h"

namespace pagelore {

void PrintTo(const Problem& p, std::ostream* out) {
  *out << "{page " << p.page << ", type " << int{p.type} << ", " << ProblemCode(p.reason)
       << ", detail " << p.detail << "}";
}

namespace {

using testing::DatabaseBuilder;
using testing::RecordingHost;
using testing::ScanWith;
using testing::TempDir;

constexpr uint16_t kOds12 = 0x800C;
constexpr int32_t kPageSize = 1024;
constexpr uint32_t kPages = 40;

void PutU32(DatabaseBuilder& db, uint32_t page, size_t offset, uint32_t value) {
  for (int b = 0; b < 4; ++b) db.Byte(page, offset + b, static_cast<uint8_t>(value >> (8 * b)));
}

// A sound Firebird 3 file: header, inventory page, data pages, every page carrying its own
// number, everything after the file's end free in the bitmap.
DatabaseBuilder SoundDatabase(uint32_t pages = kPages, uint16_t ods = kOds12) {
  DatabaseBuilder db(kPageSize, pages, ods, 0);
  for (uint32_t p = 0; p < pages; ++p) {
    if (p > 1) db.Type(p, ods::kDataPage);
    if (ods >= kOds12) PutU32(db, p, ods::kPageNumberOffset, p);
  }
  for (uint32_t p = pages; p < db.PagesPerInventoryPage() && p > 1; ++p) db.Free(p);
  return db;
}

std::vector<Problem> Check(const DatabaseBuilder& db, IntegrityChecks& checks) {
  EXPECT_EQ(ScanWith(db.Bytes(), checks), ScanStatus::kComplete);
  return checks.problems();
}
std::vector<Problem> Check(const DatabaseBuilder& db) {
  IntegrityChecks checks;
  return Check(db, checks);
}

TEST(IntegrityChecksTest, SoundFilesHaveNoProblems) {
  EXPECT_EQ(Check(SoundDatabase()), std::vector<Problem>{});
  // Before ODS 12 pages carry no own number and no encryption flag: nothing to check there.
  DatabaseBuilder old = SoundDatabase(kPages, 0x800B);
  old.Byte(5, ods::kPageFlagsOffset, 0x80);  // Firebird 2.5: a released b-tree page's flag
  EXPECT_EQ(Check(old), std::vector<Problem>{});
}

struct DamageCase {
  const char* name;
  std::function<void(DatabaseBuilder&)> damage;
  std::vector<Problem> expected;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
  *out << c.name;
}

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, FindsThePageAndTheReason) {
  DatabaseBuilder db = SoundDatabase();
  GetParam().damage(db);
  IntegrityChecks checks;
  EXPECT_EQ(Check(db, checks), GetParam().expected);
  EXPECT_EQ(checks.total(), GetParam().expected.size());
}

using R = ProblemReason;
const DamageCase kDamageCases[] = {
    {"UnknownType", [](DatabaseBuilder& db) { db.Type(5, 200); }, {{5, 200, R::kUnknownType, 0}}},
    {"MisplacedInventoryPage",
     [](DatabaseBuilder& db) { db.Type(6, ods::kInventoryPage); },
     {{6, 2, R::kMisplacedInventory, 0}}},
    {"ZeroedPage",
     [](DatabaseBuilder& db) {
       db.Type(7, 0);
       PutU32(db, 7, ods::kPageNumberOffset, 0);
     },
     {{7, 0, R::kZeroedPage, 0}}},
    {"TypeZeroWithBytes",
     [](DatabaseBuilder& db) { db.Type(7, 0); },
     {{7, 0, R::kUndefinedType, 0}}},
    {"PagesSwapped",
     [](DatabaseBuilder& db) {
       PutU32(db, 8, ods::kPageNumberOffset, 9);
       PutU32(db, 9, ods::kPageNumberOffset, 8);
     },
     {{8, 5, R::kPageNumberMismatch, 9}, {9, 5, R::kPageNumberMismatch, 8}}},
    {"EncryptedPointerPage",
     [](DatabaseBuilder& db) {
       db.Type(10, ods::kPointerPage).Byte(10, ods::kPageFlagsOffset, 0x81);
     },
     {{10, 4, R::kEncryptedPlainType, 0}}},
    {"EncryptedPageInPlainDatabase",
     [](DatabaseBuilder& db) { db.Byte(11, ods::kPageFlagsOffset, 0x80); },
     {{11, 5, R::kEncryptedPlainDatabase, 0}}},
    {"EncryptedPageInEncryptedDatabase",
     [](DatabaseBuilder& db) {
       db.Byte(0, 42, 0x40);  // hdr_encrypted
       db.Byte(11, ods::kPageFlagsOffset, 0x80);
     },
     {}},
    {"FreePagesAreNotJudged",
     [](DatabaseBuilder& db) {
       db.Type(12, 200).Free(12);
       db.Type(13, 0).Free(13);
       PutU32(db, 13, ods::kPageNumberOffset, 0);
       PutU32(db, 14, ods::kPageNumberOffset, 99);
       db.Free(14);
     },
     {}},
    {"FirstInventoryPageZeroed",
     [](DatabaseBuilder& db) {
       db.Type(1, 0);
       PutU32(db, 1, ods::kPageNumberOffset, 0);
     },
     // Without the bitmap every page reads as in use, and nothing vouches for the rest.
     {{1, 0, R::kMissingInventoryPage, 0}}},
    {"Truncated",
     [](DatabaseBuilder& db) {
       for (uint32_t p = kPages; p < kPages + 20; ++p) db.Free(p, false);
     },
     {{kPages, 0, R::kTruncated, 20}}},
};
INSTANTIATE_TEST_SUITE_P(Kinds, DamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IntegrityChecksTest, TheNextInventoryPageMissing) {
  // 1024-byte Firebird 3 pages: one inventory page covers 7968 pages, the second sits at 7967.
  const uint32_t per_pip = (kPageSize - 28) * 8;
  {
    DatabaseBuilder db = SoundDatabase(per_pip + 10);
    db.Type(per_pip - 1, ods::kDataPage);  // no inventory page where the bitmap says one is
    EXPECT_EQ(Check(db), (std::vector<Problem>{{per_pip - 1, 5, R::kMissingInventoryPage, 0}}));
  }
  {
    // The file ends just before it, its bit in use: cut short by one page, the inventory's.
    DatabaseBuilder db = SoundDatabase(per_pip - 1);
    db.Free(per_pip - 1, false);
    EXPECT_EQ(Check(db), (std::vector<Problem>{{per_pip - 1, 0, R::kTruncated, 1},
                                               {per_pip - 1, 0, R::kMissingInventoryPage, 0}}));
  }
}

TEST(IntegrityChecksTest, KeepsTheFirstProblemsAndCountsTheRest) {
  DatabaseBuilder db = SoundDatabase();
  db.Types(10, 19, 200);
  db.Type(20, 0);
  PutU32(db, 20, ods::kPageNumberOffset, 0);
  IntegrityChecks checks(3);
  const std::vector<Problem> kept = Check(db, checks);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.front().page, 10u);
  EXPECT_EQ(checks.total(), 11u);
  EXPECT_EQ(checks.not_stored(), 8u);
  EXPECT_EQ(checks.bad_pages(), 10u);
  EXPECT_EQ(checks.suspect_pages(), 1u);
  EXPECT_EQ(checks.count(R::kZeroedPage), 1u);

  // The list names the reasons with their counts, also for the pages it could not keep.
  const std::string text = RenderProblemsText(SummarizeDamage(checks, true), "\n");
  EXPECT_EQ(text,
            "Damaged pages: 10 bad pages, 1 suspect page\n"
            "\n"
            "unknown_type (bad): 10 pages. The type byte names no kind of page, yet the inventory "
            "marks the page in use.\n"
            "  10-12, and 7 more pages not listed\n"
            "\n"
            "zeroed_page: 1 page. The inventory marks the page in use, but every byte of it is "
            "zero.\n"
            "  1 more page not listed\n");
}

// Table 200 of a sound file: pointer page 2 lists data pages 3 and 4; index root page 5 names
// index 0 with its root at page 6, level 1, whose first child is the leaf page 7.
constexpr uint16_t kTable = 200;

void PutU16(DatabaseBuilder& db, uint32_t page, size_t offset, uint16_t value) {
  db.Byte(page, offset, static_cast<uint8_t>(value))
      .Byte(page, offset + 1, static_cast<uint8_t>(value >> 8));
}

void BtreePage(DatabaseBuilder& db, uint32_t page, uint8_t level, uint32_t child) {
  db.Type(page, ods::kBtreePage);
  PutU16(db, page, ods::kBtrRelationOffset, kTable);
  PutU16(db, page, ods::kBtrLengthOffset, ods::kBtrNodesOffset + 3);
  db.Byte(page, ods::kBtrLevelOffset, level);
  if (level == 0) {
    db.Byte(page, ods::kBtrNodesOffset, ods::kBtnEndLevel << ods::kBtnKindShift);
  } else {
    // One node without prefix or key: record 0, then its child.
    db.Byte(page, ods::kBtrNodesOffset, ods::kBtnZeroPrefixZeroLength << ods::kBtnKindShift)
        .Byte(page, ods::kBtrNodesOffset + 1, 0)
        .Byte(page, ods::kBtrNodesOffset + 2, static_cast<uint8_t>(child));
  }
}

DatabaseBuilder TableDatabase() {
  DatabaseBuilder db = SoundDatabase();
  db.Type(2, ods::kPointerPage);
  PutU16(db, 2, ods::kPpgRelationOffset, kTable);
  PutU16(db, 2, ods::kPpgCountOffset, 2);
  PutU32(db, 2, ods::kPpgPagesOffset, 3);
  PutU32(db, 2, ods::kPpgPagesOffset + 4, 4);
  PutU16(db, 3, ods::kDpgRelationOffset, kTable);
  PutU16(db, 4, ods::kDpgRelationOffset, kTable);
  db.Type(5, ods::kIndexRootPage);
  PutU16(db, 5, ods::kIrtRelationOffset, kTable);
  PutU16(db, 5, ods::kIrtCountOffset, 1);
  PutU32(db, 5, ods::kIndexRootLayoutOds8To13.descriptors, 6);
  BtreePage(db, 6, 1, 7);
  BtreePage(db, 7, 0, 0);
  return db;
}

// The damage summary of a scan feeding both the checks and the per-table analysis.
DamageSummary CheckWithTables(const DatabaseBuilder& db) {
  TempDir dir;
  const std::string path = dir.File("db.fdb");
  db.Write(path);
  IntegrityChecks checks;
  TableCensus tables;
  Census census;
  census.AddConsumer(&checks);
  census.AddConsumer(&tables);
  if (census.Open(path, Census::Options{false}) == ScanStatus::kReading) {
    while (census.Step(1u << 16) == ScanStatus::kReading) {
    }
  }
  EXPECT_EQ(census.status(), ScanStatus::kComplete);
  EXPECT_TRUE(tables.Supported());
  return SummarizeDamage(checks, tables, census.status() == ScanStatus::kComplete);
}

struct ChainCase {
  const char* name;
  std::function<void(DatabaseBuilder&)> damage;
  Problem expected;  // page, type, reason, from and what was expected and found
  const char* text;
};

void PrintTo(const ChainCase& c, std::ostream* out) {
  *out << c.name;
}

class ChainDamageTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainDamageTest, FoundWithThePageAndWhatWasExpected) {
  DatabaseBuilder db = TableDatabase();
  GetParam().damage(db);
  const DamageSummary summary = CheckWithTables(db);
  ASSERT_EQ(summary.problems, std::vector<Problem>{GetParam().expected});
  EXPECT_EQ(summary.counts[static_cast<size_t>(GetParam().expected.reason)], 1u);
  EXPECT_EQ(summary.total, 1u);
  EXPECT_EQ(summary.suspect_pages, 1u);
  EXPECT_EQ(summary.bad_pages, 0u);
  EXPECT_EQ(ProblemText(summary.problems[0]), GetParam().text);
}

Problem Mismatch(uint32_t page, uint8_t type, ProblemReason reason, uint32_t from,
                 uint16_t found_relation, uint8_t found_index = 0, uint8_t expected_level = 0,
                 uint8_t found_level = 0) {
  Problem p{page, type, reason, 0};
  p.from = from;
  p.owner = {{kTable, 0, expected_level}, {found_relation, found_index, found_level}};
  return p;
}

const ChainCase kChainCases[] = {
    {"LeafOfAnotherIndex", [](DatabaseBuilder& db) { db.Byte(7, ods::kBtrIdOffset, 1); },
     Mismatch(7, 7, R::kBtreeMismatch, 6, kTable, 1),
     "Page 7 (type 7, index page): page 6 leads to it as a page of table 200, index 0, level 0, "
     "but it holds table 200, index 1, level 0."},
    {"RootOfAnotherTable", [](DatabaseBuilder& db) { PutU16(db, 6, ods::kBtrRelationOffset, 201); },
     Mismatch(6, 7, R::kBtreeMismatch, 5, 201, 0, 1, 1),
     "Page 6 (type 7, index page): page 5 leads to it as a page of table 200, index 0, level 1, "
     "but it holds table 201, index 0, level 1."},
    {"ChildAtTheWrongLevel",
     [](DatabaseBuilder& db) {
       // The root claims two levels below it; its child is the leaf.
       db.Byte(6, ods::kBtrLevelOffset, 2);
     },
     Mismatch(7, 7, R::kBtreeMismatch, 6, kTable, 0, 1, 0),
     "Page 7 (type 7, index page): page 6 leads to it as a page of table 200, index 0, level 1, "
     "but it holds table 200, index 0, level 0."},
    {"DataPageOfAnotherTable",
     [](DatabaseBuilder& db) { PutU16(db, 4, ods::kDpgRelationOffset, 201); },
     Mismatch(4, 5, R::kPointerRelationMismatch, 2, 201),
     "Page 4 (type 5, data page): pointer page 2 of table 200 lists it, but it belongs to table "
     "201."},
};
INSTANTIATE_TEST_SUITE_P(Kinds, ChainDamageTest, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the damage, the accounting gives every page read one place: a table, a structure,
// the free list or nobody. Pages the table loses to damage are unowned, never dropped.
TEST(SpaceAccountingTest, EveryDamagedFixtureAddsUpToItsPages) {
  std::vector<std::pair<std::string, std::function<void(DatabaseBuilder&)>>> damages = {
      {"Sound", [](DatabaseBuilder&) {}},
      {"SlotCleared", [](DatabaseBuilder& db) { PutU32(db, 2, ods::kPpgPagesOffset, 0); }},
      {"SlotTwice", [](DatabaseBuilder& db) { PutU32(db, 2, ods::kPpgPagesOffset + 4, 3); }},
      {"SlotOnFreePage", [](DatabaseBuilder& db) { db.Free(4); }},
  };
  for (const DamageCase& c : kDamageCases) damages.push_back({c.name, c.damage});
  for (const ChainCase& c : kChainCases) damages.push_back({c.name, c.damage});
  for (const auto& [name, damage] : damages) {
    DatabaseBuilder db = TableDatabase();
    damage(db);
    TableCensus tables;
    testing::FeedPages(db.Bytes(), tables);
    const SpaceAccounting& a = tables.Accounting();
    EXPECT_EQ(a.page_count, db.Bytes().size() / kPageSize) << name;
    EXPECT_EQ(a.tables_pages + a.structure_pages + a.free_pages + a.unowned_pages, a.page_count)
        << name;
    uint64_t owned = 0;
    for (const auto& [id, t] : tables.Tables()) owned += t.owned.Total();
    EXPECT_EQ(owned, a.tables_pages) << name;
  }
  // What the three slot cases leave: one more unowned data page than the sound file (whose
  // data pages past the table's are listed by nothing), or a contradiction.
  const auto account = [](const std::function<void(DatabaseBuilder&)>& damage) {
    DatabaseBuilder db = TableDatabase();
    damage(db);
    TableCensus tables;
    testing::FeedPages(db.Bytes(), tables);
    return tables.Accounting();
  };
  const uint64_t sound = account(damages[0].second).unowned_by_type[ods::kDataPage];
  EXPECT_EQ(account(damages[1].second).unowned_by_type,
            (std::map<uint8_t, uint64_t>{{ods::kDataPage, sound + 1}}));
  const SpaceAccounting twice = account(damages[2].second);
  ASSERT_EQ(twice.conflicts.size(), 1u);
  EXPECT_EQ(twice.conflicts[0].kind, SpaceAccounting::Conflict::Kind::kReferencedTwice);
  EXPECT_EQ(twice.conflicts[0].page, 3u);
  const SpaceAccounting on_free = account(damages[3].second);
  ASSERT_EQ(on_free.conflicts.size(), 1u);
  EXPECT_EQ(on_free.conflicts[0].kind, SpaceAccounting::Conflict::Kind::kReferencedFree);
  EXPECT_EQ(on_free.conflicts[0].page, 4u);
}

// A data page's figures go into the slot that lists it when its pointer page came first, and
// wait for the end of the pass when it did not: the table's figures are the same either way.
TEST(ChainDamageTest, DataPageFiguresDoNotDependOnWhichPageCameFirst) {
  const auto table = [](uint32_t pointer_page) {
    DatabaseBuilder db = TableDatabase();
    if (pointer_page != 2) {
      db.Type(2, ods::kDataPage);
      PutU16(db, 2, ods::kPpgRelationOffset, 0);
      db.Type(pointer_page, ods::kPointerPage);
      PutU16(db, pointer_page, ods::kPpgRelationOffset, kTable);
      PutU16(db, pointer_page, ods::kPpgCountOffset, 2);
      PutU32(db, pointer_page, ods::kPpgPagesOffset, 3);
      PutU32(db, pointer_page, ods::kPpgPagesOffset + 4, 4);
    }
    // Page 3: one record of 60 bytes, swept; page 4, sequence 1: two, full, no primary ones.
    PutU16(db, 3, ods::kDpgCountOffset, 1);
    PutU16(db, 3, ods::kDpgSlotsOffset, 500);
    PutU16(db, 3, ods::kDpgSlotsOffset + 2, 60);
    db.Byte(3, ods::kPageFlagsOffset, ods::kDpgSwept);
    PutU32(db, 4, ods::kDpgSequenceOffset, 1);
    PutU16(db, 4, ods::kDpgCountOffset, 2);
    PutU16(db, 4, ods::kDpgSlotsOffset, 400);
    PutU16(db, 4, ods::kDpgSlotsOffset + 2, 300);
    PutU16(db, 4, ods::kDpgSlotsOffset + 4, 800);
    PutU16(db, 4, ods::kDpgSlotsOffset + 6, 200);
    db.Byte(4, ods::kPageFlagsOffset, ods::kDpgFull | ods::kDpgSecondary);
    TableCensus tables;
    testing::FeedPages(db.Bytes(), tables);
    EXPECT_TRUE(tables.Problems().empty()) << pointer_page;
    return tables.Tables().at(kTable);
  };
  const TableFacts first = table(2);  // the pointer page before its data pages
  const TableFacts after = table(9);  // after them
  EXPECT_EQ(first.primary_pointer_page, 2u);
  EXPECT_EQ(after.primary_pointer_page, 9u);
  EXPECT_EQ(first.data_pages, 2u);
  EXPECT_EQ(first.total_space, 4u * 3 + 60 + 300 + 200);
  EXPECT_EQ(first.primary_pages, 1u);
  EXPECT_EQ(first.swept_pages, 1u);
  EXPECT_EQ(first.full_pages, 1u);
  for (const TableFacts& t : {first, after}) {
    EXPECT_EQ(t.data_pages, first.data_pages);
    EXPECT_EQ(t.data_pages_read, 2u);
    EXPECT_EQ(t.total_space, first.total_space);
    EXPECT_EQ(t.primary_pages, first.primary_pages);
    EXPECT_EQ(t.swept_pages, first.swept_pages);
    EXPECT_EQ(t.full_pages, first.full_pages);
    EXPECT_EQ(t.empty_pages, 0u);
    EXPECT_EQ(t.fill, first.fill);
    EXPECT_EQ(t.owned.data, 2u);
  }
}

// Record chains on damaged pages: a walk counts each record it passes once, so that a chain
// coming back on itself ends there, while two walks passing one record both count it. Back
// versions may lie on any page, before or after the record, near or far.
TEST(ChainDamageTest, RecordChainsThatLoopOrShareARecordEndWhereTheyComeBack) {
  constexpr uint32_t kFar = 3 + 20000;  // further than a link keeps the distance in itself
  std::vector<uint8_t> file = TableDatabase().Bytes();
  file.resize(size_t{kFar + 1} * kPageSize);
  const auto put16 = [&](uint32_t page, size_t at, uint16_t v) {
    file[size_t{page} * kPageSize + at] = static_cast<uint8_t>(v);
    file[size_t{page} * kPageSize + at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&](uint32_t page, size_t at, uint32_t v) {
    put16(page, at, static_cast<uint16_t>(v));
    put16(page, at + 2, static_cast<uint16_t>(v >> 16));
  };
  file[size_t{kFar} * kPageSize + ods::kPageTypeOffset] = ods::kDataPage;
  put32(kFar, ods::kPageNumberOffset, kFar);
  put16(kFar, ods::kDpgRelationOffset, kTable);
  // Records of kLength bytes at the page's end, line by line: a flag and where they lead.
  struct Record {
    uint32_t page;
    uint16_t line;
    uint16_t flags;
    uint32_t back_page;
    uint16_t back_line;
    uint32_t fragment_page = 0;
    uint16_t fragment_line = 0;
  };
  const std::vector<Record> records = {
      {3, 0, 0, 4, 0},  // two primary versions on one back version
      {3, 1, 0, 4, 0},
      {3, 2, ods::kRecIncomplete, 0, 0, 4, 2},  // a big record whose fragments loop
      {3, 3, 0, 3, 0},                          // a back version that is a primary version
      {3, 4, 0, kFar, 0},                       // a back version far on, leading far back
      {3, 5, ods::kRecChain, 0, 0},
      {4, 0, ods::kRecChain, 4, 1},  // two back versions naming each other
      {4, 1, ods::kRecChain, 4, 0},
      {4, 2, ods::kRecFragment | ods::kRecIncomplete, 0, 0, 4, 3},
      {4, 3, ods::kRecFragment | ods::kRecIncomplete, 0, 0, 4, 2},
      {4, 4, ods::kRecChain, 9, 0},  // leads nowhere: page 9 holds no record
      {4, 5, 0, 3, 5},               // a back version on the page before
      {kFar, 0, ods::kRecChain, 4, 4},
  };
  constexpr uint16_t kLength = 40;
  std::map<uint32_t, uint16_t> count;
  for (const Record& r : records) {
    const uint32_t offset = kPageSize - kLength * (r.line + 1u);
    put16(r.page, ods::kDpgSlotsOffset + ods::kDpgSlotSize * r.line, offset);
    put16(r.page, ods::kDpgSlotsOffset + ods::kDpgSlotSize * r.line + 2, kLength);
    put32(r.page, offset + ods::kRhdBackPageOffset, r.back_page);
    put16(r.page, offset + ods::kRhdBackLineOffset, r.back_line);
    put16(r.page, offset + ods::kRhdFlagsOffset, r.flags);
    put32(r.page, offset + ods::kRhdfFragmentPageOffset, r.fragment_page);
    put16(r.page, offset + ods::kRhdfFragmentLineOffset, r.fragment_line);
    count[r.page] = std::max<uint16_t>(count[r.page], r.line + 1);
  }
  for (const auto& [page, lines] : count) put16(page, ods::kDpgCountOffset, lines);
  TableCensus tables;
  testing::FeedPages(file, tables);
  const RecordFigures& f = tables.Tables().at(kTable).records;
  EXPECT_EQ(f.records, 6u);
  // Lines 0 and 1 each pass the two that name each other; line 3 passes line 0 first; line 4
  // passes two; page 4's line 5 one.
  EXPECT_EQ(f.versions, 2u + 2 + 3 + 2 + 1);
  EXPECT_EQ(f.max_versions, 3u);
  EXPECT_EQ(f.version_space, (2u + 2 + 3 + 2 + 1) * (kLength - ods::kRhdSize));
  EXPECT_EQ(f.fragments, 2u);
  EXPECT_EQ(f.max_fragments, 2u);
  EXPECT_EQ(f.fragment_space, 2u * (kLength - ods::kRhdfSize));
}

TEST(ChainDamageTest, SoundTablesAndPagesAlreadyReportedAddNothing) {
  EXPECT_EQ(CheckWithTables(TableDatabase()).total, 0u);
  // A leaf page pasted in from another table at another place: listed once, for its number.
  DatabaseBuilder db = TableDatabase();
  PutU16(db, 7, ods::kBtrRelationOffset, 201);
  PutU32(db, 7, ods::kPageNumberOffset, 30);
  const DamageSummary summary = CheckWithTables(db);
  EXPECT_EQ(summary.problems, (std::vector<Problem>{{7, 7, R::kPageNumberMismatch, 30}}));
  EXPECT_EQ(summary.total, 1u);
  // Without a whole pass the chains prove nothing.
  IntegrityChecks checks;
  TableCensus tables;
  testing::FeedPages(db.Bytes(), tables);
  EXPECT_FALSE(tables.Problems().empty());
  EXPECT_EQ(SummarizeDamage(checks, tables, false).total, 0u);
}

TEST(DamageReportTest, PageRunsAreCapped) {
  EXPECT_EQ(PageRuns({3}, 5), "3");
  EXPECT_EQ(PageRuns({3, 4, 5, 9, 11, 12}, 5), "3-5, 9, 11-12");
  EXPECT_EQ(PageRuns({1, 3, 5, 7, 8}, 2), "1, 3, and 3 more pages");
}

// Files whose first page is not a header page are refused like a bad page size, after it.
struct RefusalCase {
  const char* name;
  std::function<std::vector<uint8_t>()> file;
  std::string message;  // the start of the message
};

std::vector<uint8_t> DifferenceFile() {
  // nbackup's .delta of a 4096-byte database: an allocation table naming the database pages
  // 2, 221, 0, 2041 and 178 held by its pages 1 to 5, each a copy with its own number. The
  // fourth lies where a header keeps its page size: 2041 passes that test by chance.
  const uint32_t named[] = {2, 221, 0, 2041, 178};
  std::vector<uint8_t> file(4096 * 6, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) file[at + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  put(0, 5);
  for (size_t k = 0; k < 5; ++k) {
    put(4 + 4 * k, named[k]);
    file[4096 * (k + 1)] = named[k] == 0 ? 1 : 5;
    put(4096 * (k + 1) + ods::kPageNumberOffset, named[k]);
  }
  return file;
}

const RefusalCase kRefusals[] = {
    {"DifferenceFile", DifferenceFile,
     "Maybe not a database, or corrupted database. This is an nbackup difference file (.delta), "
     "not a database: its first page lists 5 changed database pages of 4096 bytes."},
    {"DataPageFirst", [] { return SoundDatabase().Type(0, 5).Bytes(); },
     "Maybe not a database, or corrupted database. The file starts with page type 5 (data "
     "page), where every database starts with its header page (type 1)"},
    {"EmptyFile", [] { return std::vector<uint8_t>{}; },
     "Maybe not a database, or corrupted database. Page size is invalid (0)"},
    {"PageSizeFirst", [] { return SoundDatabase().Type(0, 0).StoredPageSize(1023).Bytes(); },
     "Maybe not a database, or corrupted database. Page size is invalid (1023)"},
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusedWithWhatWasFound) {
  TempDir dir;
  const std::string path = dir.File("file");
  const std::vector<uint8_t> bytes = GetParam().file();
  testing::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  RecordingHost host;
  Census census;
  const testing::ScanResult result = host.RunScan(census, path, Census::Options{false});
  EXPECT_EQ(result.status, ScanStatus::kRejected);
  EXPECT_EQ(result.error.substr(0, GetParam().message.size()), GetParam().message);
  EXPECT_EQ(host.Count(pkTotal), 0);  // nothing counted
  EXPECT_TRUE(host.format_line.empty());
}
INSTANTIATE_TEST_SUITE_P(Files, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileIdentityTest, ShortAndOddHeadsAreNotDifferenceFiles) {
  const std::vector<uint8_t> delta = DifferenceFile();
  EXPECT_TRUE(IdentifyFile(delta.data(), delta.size(), delta.size()).difference_file);
  // Cut before the first copy's page header, or the copy naming another page: not recognised.
  EXPECT_FALSE(IdentifyFile(delta.data(), 4096, delta.size()).difference_file);
  std::vector<uint8_t> other = delta;
  other[4096 + ods::kPageNumberOffset] = 7;
  EXPECT_FALSE(IdentifyFile(other.data(), other.size(), other.size()).difference_file);
  EXPECT_FALSE(IdentifyFile(delta.data(), 0, 0).header_page);
}

}  // namespace
}  // namespace pagelore
