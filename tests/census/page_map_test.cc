/*
 * Checks the map that groups a database's pages into cells and counts, per cell, how many pages
 * fall into each table row. The first two tests drive the map by hand through Reset, Record and
 * Publish; the others build a database file, scan it through a recording host, and read the map
 * the census filled. Row numbers are looked up in the host's table after the scan, so cells and
 * table rows can be compared directly.
 */
#include "census/page_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "census/scan.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::RecordingHost;
using testing::ScanResult;
using testing::TempDir;

// The host's number for the row of `kind`, as the map records it.
unsigned RowNumber(const RecordingHost& host, int32_t kind) {
  for (size_t i = 0; i < kRowCount; ++i) {
    if (host.table.row(i).Kind == kind) return static_cast<unsigned>(i);
  }
  // ADD_FAILURE marks the test failed but does not stop it, so the caller carries on with row 0
  // and later mismatches may only follow from this one.
  ADD_FAILURE() << "no row of kind " << kind;
  return 0;
}

uint32_t PagesIn(PageMap::Cell cell) {
  // The 0u start makes the sum run in unsigned int, whatever the width of the counts.
  return std::accumulate(cell.begin(), cell.end(), 0u);
}

// The returned reference points into the caller's census, which must outlive it. The host is the
// caller's too, because its table is read after the scan.
const PageMap& ScanMap(const DatabaseBuilder& builder, RecordingHost& host, Census& census) {
  TempDir dir;
  builder.Write(dir.File("db.fdb"));
  const ScanResult result = host.RunScan(census, dir.File("db.fdb"), Census::Options{false});
  EXPECT_EQ(result.page_count, census.page_map().page_count());
  return census.page_map();
}

TEST(PageMapTest, CellsStayBoundedWhateverTheFileSize) {
  struct Case {
    uint32_t pages, per_cell, cells, last_cell_pages;
  };
  // Pages per cell double until at most 65,536 cells are needed, up to 32,768 pages. 65,537 pages
  // at 2 per cell make 32,769 cells, the last holding the one page left over.
  const Case cases[] = {
      {0, 1, 0, 0},
      {1, 1, 1, 1},
      {65536, 1, 65536, 1},
      {65537, 2, 32769, 1},
      {1'000'000, 16, 62500, 16},
      {2'147'483'647, 32768, 65536, 32767},
      {65536, 1, 65536, 1},
      // Beyond what the scan accepts: more cells rather than counts that could wrap.
      {4'294'967'295u, 32768, 131072, 32767},
  };
  PageMap map;  // one map reset for each, as a window scanning file after file does
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    map.Reset(c.pages);
    EXPECT_EQ(map.pages_per_cell(), c.per_cell);
    EXPECT_EQ(map.cell_count(), c.cells);
    // With no pages there is no last cell, and cell_count() - 1 would wrap around.
    if (c.cells > 0) {
      EXPECT_EQ(map.pages_in(c.cells - 1), c.last_cell_pages);
      EXPECT_EQ(map.cell_of(c.pages - 1), c.cells - 1);
    }
    EXPECT_EQ(map.pages_recorded(), 0u);
    // 16-bit counts: a cell never spans more pages than one can hold.
    EXPECT_LE(map.pages_per_cell(), 65535u);
    // 2 MiB over 65,536 cells is 32 bytes per cell; the largest case has twice the cells, hence 4
    // MiB.
    EXPECT_LE(PageMap::BytesFor(c.pages), (c.pages > 2'147'483'648u ? size_t{4} : size_t{2}) << 20);
    // Zero-filled, whatever the previous file left.
    for (uint32_t cell = 0; cell < map.cell_count(); cell += 4099) {
      ASSERT_EQ(PagesIn(map.cell(cell)), 0u);
    }
    if (c.cells > 0) {
      EXPECT_EQ(PagesIn(map.cell(c.cells - 1)), 0u);
      // Leaves a count for the next Reset to clear. The 2,147,483,647-page case dirties cell
      // 65,535, which is also the last cell of the 65,536-page case after it, so a leftover would
      // show there.
      map.Record(c.pages - 1, 3);
    }
  }
}

TEST(PageMapTest, RecordsEachPageInItsCell) {
  PageMap map;
  map.Reset(65536 * 3 + 1);  // 4 pages per cell, the last cell holds 1
  ASSERT_EQ(map.pages_per_cell(), 4u);
  ASSERT_EQ(map.cell_count(), 49153u);
  for (uint32_t p = 0; p < 6; ++p) map.Record(p, p % 3);
  EXPECT_EQ(map.pages_recorded(), 0u);  // until published
  EXPECT_EQ(map.row_total(0), 2u);
  EXPECT_EQ(map.row_total(2), 2u);
  map.Publish(6);
  EXPECT_EQ(map.pages_recorded(), 6u);
  EXPECT_EQ(map.cell(0)[0], 2u);  // pages 0 to 3: rows 0, 1, 2, 0
  EXPECT_EQ(map.cell(0)[1], 1u);
  EXPECT_EQ(map.cell(0)[2], 1u);
  EXPECT_EQ(map.cell(1)[1], 1u);  // pages 4 and 5: rows 1, 2
  EXPECT_EQ(map.cell(1)[2], 1u);
  EXPECT_EQ(PagesIn(map.cell(2)), 0u);

  // Pages 6 and 7 complete cell 1, which is why it ends with two pages in row 14 beside the two
  // recorded earlier.
  for (uint32_t p = 6; p < 65536 * 3; ++p) map.Record(p, 14);
  map.Record(65536 * 3, 15);
  map.Publish(map.page_count());
  EXPECT_EQ(map.cell(1)[14], 2u);
  EXPECT_EQ(map.cell(2)[14], 4u);
  EXPECT_EQ(PagesIn(map.cell(map.cell_count() - 1)), 1u);
  EXPECT_EQ(map.cell(map.cell_count() - 1)[15], 1u);
  EXPECT_EQ(map.row_total(14), 65536u * 3 - 6);
}

TEST(PageMapTest, ScanRecordsEachPageUnderItsRow) {
  // One page per cell: every page's row can be read back.
  DatabaseBuilder db(1024, 40);
  db.Type(2, 3).Type(3, 4).Types(4, 8, 5).Type(9, 6).Types(10, 11, 7).Type(12, 8);
  db.Type(15, 11).Type(16, 12).Type(17, 13).Type(18, 200);
  // Page 21 has a data page's type but is free, and must count as unused: the inventory outranks
  // the type byte.
  db.Type(21, 5).Free(21);
  db.FreeRange(30, 39);
  RecordingHost host;
  Census census;
  const PageMap& map = ScanMap(db, host, census);
  ASSERT_EQ(map.cell_count(), 40u);
  ASSERT_EQ(map.pages_recorded(), 40u);

  auto row_of_page = [&](uint32_t page) {
    const PageMap::Cell cell = map.cell(page);
    EXPECT_EQ(PagesIn(cell), 1u) << "page " << page;
    for (unsigned r = 0; r < PageMap::kRows; ++r) {
      if (cell[r] != 0) return r;
    }
    // Reached only when the cell is empty; the value lies past the rows just searched.
    return static_cast<unsigned>(PageMap::kRows);
  };
  const struct {
    uint32_t page;
    int32_t kind;
  } expected[] = {{0, pkHeader},  {1, pkPageInventory}, {2, pkTransactionInventory},
                  {3, pkPointer}, {6, pkData},          {9, pkIndexRoot},
                  {11, pkIndex},  {12, pkBlob},         {15, pkBlob},
                  {16, pkBlob},   {17, pkBad},          {18, pkBad},
                  {20, pkUnused}, {21, pkUnused},       {39, pkUnused}};
  for (const auto& e : expected) {
    EXPECT_EQ(row_of_page(e.page), RowNumber(host, e.kind)) << "page " << e.page;
  }
  // Per row, the map holds what the table counted.
  for (size_t row = 1; row < kRowCount; ++row) {
    uint32_t pages = 0;
    for (uint32_t c = 0; c < map.cell_count(); ++c) pages += map.cell(c)[row];
    EXPECT_EQ(static_cast<int32_t>(pages), host.table.row(row).Count)
        << RowName(host.table.row(row).Kind);
  }
}

TEST(PageMapTest, KnownLayoutsShowInTheCells) {
  // 200,000 pages of 1024 bytes (sparse): 4 pages per cell. Data and index pages alternate in
  // the first half, the second half is free, and one bad page lies in the free stretch.
  constexpr uint32_t kPages = 200'000;
  DatabaseBuilder db(1024, kPages);
  const std::vector<uint32_t> inventory = db.InventoryPages();
  for (uint32_t p = 1000; p < 100'000; ++p) {
    // Inventory pages recur throughout the file. Giving one another type would take away the
    // bitmap that says which pages are in use.
    if (std::find(inventory.begin(), inventory.end(), p) != inventory.end()) continue;
    db.Type(p, p % 2 == 0 ? 5 : 7);
  }
  db.FreeRange(100'000, kPages - 1);
  // Must come after FreeRange, which marked this page free too. Left free, it would count as
  // unused despite its unknown type.
  db.Type(150'001, 77).Free(150'001, false);
  RecordingHost host;
  Census census;
  const PageMap& map = ScanMap(db, host, census);
  ASSERT_EQ(map.pages_per_cell(), 4u);
  const unsigned data = RowNumber(host, pkData), index = RowNumber(host, pkIndex);
  const unsigned unused = RowNumber(host, pkUnused), bad = RowNumber(host, pkBad);

  const PageMap::Cell mixed = map.cell(5000);  // pages 20,000 to 20,003
  EXPECT_EQ(mixed[data], 2u);
  EXPECT_EQ(mixed[index], 2u);
  EXPECT_EQ(map.cell(map.cell_of(120'000))[unused], 4u);
  EXPECT_EQ(map.cell(map.cell_count() - 1)[unused], 4u);
  // 150,001 / 4 gives cell 37,500, pages 150,000 to 150,003: the bad page and three free ones.
  const PageMap::Cell with_bad = map.cell(map.cell_of(150'001));
  EXPECT_EQ(with_bad[bad], 1u);
  EXPECT_EQ(with_bad[unused], 3u);
  uint32_t bad_cells = 0;
  for (uint32_t c = 0; c < map.cell_count(); ++c) bad_cells += map.cell(c)[bad] != 0;
  EXPECT_EQ(bad_cells, 1u);
}

TEST(PageMapTest, OneBadPageAmongAMillionIsItsOwnCell) {
  constexpr uint32_t kPages = 1'000'000;
  DatabaseBuilder db(1024, kPages);
  db.Type(777'777, 99);
  RecordingHost host;
  Census census;
  const PageMap& map = ScanMap(db, host, census);
  ASSERT_EQ(map.pages_per_cell(), 16u);
  const unsigned bad = RowNumber(host, pkBad);
  for (uint32_t c = 0; c < map.cell_count(); ++c) {
    // 777,777 / 16 gives cell 48,611, the only one allowed a bad page. ASSERT stops at the first
    // wrong cell instead of reporting up to 62,500.
    ASSERT_EQ(map.cell(c)[bad], c == map.cell_of(777'777) ? 1u : 0u) << "cell " << c;
  }
}

TEST(PageMapTest, CancelledScanKeepsWhatItRecorded) {
  DatabaseBuilder db(1024, 1000);
  db.Types(2, 999, 5);
  RecordingHost host;
  // The third tick falls on page 200, which is still recorded before the scan stops: pages 0 to
  // 200 make 201. With 1,000 pages each cell is one page, so cell 200 is filled and cell 201
  // empty.
  host.cancel_at_tick = 3;  // ticks at pages 0, 100, 200
  Census census;
  TempDir dir;
  db.Write(dir.File("db.fdb"));
  // Runs the scan directly, since ScanMap does not pass on the status this test needs.
  EXPECT_EQ(host.RunScan(census, dir.File("db.fdb"), Census::Options{false}).status,
            ScanStatus::kCancelled);
  EXPECT_EQ(census.page_map().pages_recorded(), 201u);
  EXPECT_EQ(census.page_map().cell(200)[RowNumber(host, pkData)], 1u);
  EXPECT_EQ(PagesIn(census.page_map().cell(201)), 0u);
}

}  // namespace
}  // namespace pagelore
