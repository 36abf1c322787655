// Scans real Firebird 3 databases, made by the embedded engine, and holds our rows against what
// Firebird's own fbstat reports about the same file.
//
// Why the figures must agree exactly: fbstat walks every table from its first pointer page.
// "Pointer pages" counts the pages of that chain, "Data pages" the non-empty slots in them, and
// each table has one "Index root page". For a blob of level 1, "blob pages" counts the page
// numbers in the blob's header record; for level 2 it counts the blob pointer pages named there
// plus the page numbers each of them holds. Blob pointer pages and blob data pages both carry
// page type 8, so the sum is every blob page. Pages released by deletes, the sweep and the
// dropped table are marked free in the inventory bitmaps and belong to no table, so neither
// side counts them. Index pages cannot be matched one for one: fbstat prints only the leaf
// level of each index, and its depth.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "census/scan.h"
#include "stats/statistics_table.h"
#include "tests/firebird/engine_suite.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"

namespace pagelore {
namespace {

using testing::EngineSuite;
using testing::FbstatFigures;
using testing::MadeOnce;
using testing::RecordingHost;
using testing::ScanResult;

// A Firebird 3 page inventory page: the 16-byte page header, then the lowest free page, the
// lowest free extent and the pages used (4 bytes each), then the bitmap.
constexpr uint64_t kInventoryBitmapOffset = 28;

struct RealDatabase {
  std::string name;
  int page_size;                     // bytes; 0 for a committed file
  std::vector<std::string> scripts;  // run in order, from this folder
  std::string committed;             // a committed database file copied instead
  int min_inventory_pages;           // what the fixture is built to reach
};

const RealDatabase kDatabases[] = {
    {"Page4096", 4096, {"mixed.sql"}, "", 1},
    {"Page8192", 8192, {"mixed.sql"}, "", 1},
    {"Page16384", 16384, {"mixed.sql"}, "", 1},
    {"Page4096TwoInventoryPages", 4096, {"mixed.sql", "filler.sql"}, "", 2},
    {"CommittedSample", 0, {}, PAGELORE_SAMPLES_DIR "/sample.fdb", 1},
};

void PrintTo(const RealDatabase& db, std::ostream* out) {
  *out << db.name;
}

// One database made, scanned and analysed by fbstat, once per test run.
struct Examined {
  std::string path;
  uint64_t file_size = 0;  // bytes
  ScanResult result;
  RecordingHost host;
  FbstatFigures fbstat;
};

class RealDatabaseTest
    : public EngineSuite<RealDatabaseTest, ::testing::TestWithParam<RealDatabase>> {
 public:
  static void Release() { examined_.Clear(); }

 protected:
  // The database of the current test, made on first use. Fails the test if it cannot be.
  const Examined* Database() {
    const RealDatabase& wanted = GetParam();
    return examined_.Get(wanted.name, [&](Examined& e) { Examine(wanted, e); });
  }

 private:
  static void Examine(const RealDatabase& wanted, Examined& e) {
    if (!wanted.committed.empty()) {
      // fbstat attaches, and attaching writes the header: never touch the committed file.
      e.path = File(wanted.name + ".fdb");
      std::filesystem::copy_file(wanted.committed, e.path);
    } else {
      e.path = CreateDatabase(wanted.name + ".fdb", wanted.page_size, wanted.scripts);
    }
    Census census;
    e.result = e.host.RunScan(census, e.path, Census::Options{});
    e.file_size = std::filesystem::file_size(e.path);
    e.fbstat = testing::ParseFbstat(engine().Fbstat(e.path));
  }

  static inline MadeOnce<std::string, Examined> examined_;
};

TEST_P(RealDatabaseTest, RowsMatchFbstat) {
  const Examined* db = Database();
  if (db == nullptr) return;
  const RecordingHost& host = db->host;
  const FbstatFigures& fb = db->fbstat;

  ASSERT_EQ(db->result.status, ScanStatus::kComplete) << db->result.error;
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();  // no end report
  EXPECT_FALSE(db->result.corrupted);
  EXPECT_EQ(host.Count(pkBad), 0);

  // fbstat found the file sound and read every table.
  EXPECT_TRUE(fb.warnings.empty()) << fb.warnings.front();
  ASSERT_GT(fb.tables, 30);  // the system tables alone
  ASSERT_GT(fb.page_size, 0);
  EXPECT_EQ(static_cast<uint64_t>(host.Count(pkTotal)), db->file_size / fb.page_size);

  EXPECT_EQ(host.Count(pkPointer), fb.pointer_pages);
  EXPECT_EQ(host.Count(pkData), fb.data_pages);
  EXPECT_EQ(fb.index_root_pages.size(), static_cast<size_t>(fb.tables));
  EXPECT_EQ(host.Count(pkIndexRoot), static_cast<int64_t>(fb.index_root_pages.size()));
  EXPECT_EQ(host.Count(pkBlob), fb.blob_pages);
  // Each index of depth d has its leaf buckets and at least one page on each of d - 1 levels
  // above them.
  EXPECT_GE(host.Count(pkIndex), fb.leaf_buckets + (fb.depths - fb.indices));

  // The fixtures hold what they are meant to: free pages, and blobs off the record's page.
  EXPECT_GT(host.Count(pkUnused), 0);
  EXPECT_GT(fb.blobs_level[1], 0);
  if (GetParam().scripts.size() > 0 && GetParam().page_size == 4096) {
    EXPECT_GT(fb.blobs_level[2], 0);
  }
}

TEST_P(RealDatabaseTest, HeaderAndInventoryPagesFollowTheLayout) {
  const Examined* db = Database();
  if (db == nullptr) return;
  const RecordingHost& host = db->host;
  const int32_t page_size = db->fbstat.page_size;
  if (GetParam().page_size != 0) {
    EXPECT_EQ(page_size, GetParam().page_size);
  }
  EXPECT_EQ(db->fbstat.ods_version, "12.0");
  EXPECT_EQ(host.format_line, "Database format: ODS 12.0, Firebird 3.0");
  EXPECT_EQ(host.size_line.rfind("Page size: " + std::to_string(page_size) + ". ", 0), 0u)
      << host.size_line;

  // Inventory pages lie at page 1 and then at the last page the bitmaps so far cover.
  const uint64_t per_inventory_page = (page_size - kInventoryBitmapOffset) * 8;
  const uint64_t pages = db->file_size / page_size;
  int32_t predicted = 0;
  for (uint64_t k = 0; (k == 0 ? 1 : k * per_inventory_page - 1) < pages; ++k) ++predicted;
  EXPECT_EQ(host.Count(pkPageInventory), predicted);
  EXPECT_GE(host.Count(pkPageInventory), GetParam().min_inventory_pages);
}

// Runs without Firebird's tools: the committed sample must stay a sound Firebird 3 file with
// something in every row a user looks at first.
TEST(SampleDatabaseTest, ScansAsAHealthyFirebird3File) {
  RecordingHost host;
  Census census;
  const ScanResult r = host.RunScan(census, PAGELORE_SAMPLES_DIR "/sample.fdb", Census::Options{});
  ASSERT_EQ(r.status, ScanStatus::kComplete) << r.error;
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  EXPECT_EQ(host.format_line, "Database format: ODS 12.0, Firebird 3.0");
  EXPECT_EQ(host.Count(pkBad), 0);
  for (int32_t kind : {pkUnused, pkData, pkIndex, pkBlob}) {
    EXPECT_GT(host.Count(kind), 0) << RowName(kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Firebird3, RealDatabaseTest, ::testing::ValuesIn(kDatabases),
                         [](const ::testing::TestParamInfo<RealDatabase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace pagelore
