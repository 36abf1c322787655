#include "census/integrity_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "census/file_identity.h"
#include "census/scan.h"
#include "stats/damage_report.h"
#include "tests/fixtures/database_builder.h"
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
