#include "stats/page_map_style.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pagelore {
namespace {

// The table's number for the row of `kind`, as the map records it.
size_t RowOf(const StatisticsTable& table, int32_t kind) {
  for (size_t i = 0; i < kRowCount; ++i) {
    if (table.row(i).Kind == kind) return i;
  }
  ADD_FAILURE() << "no row of kind " << kind;
  return 0;
}

TEST(MapCellColorTest, MixesByCountsAndNeverHidesABadPage) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, uint16_t>> pages;  // kind, pages of it in the cell
    std::optional<int32_t> highlighted;               // a row's kind
    uint32_t color;
  };
  const uint32_t faded_blob = FadedMapColor(BarColor(pkBlob));
  const Case cases[] = {
      {"not reached yet", {}, std::nullopt, kUnscannedCellColor},
      {"one record page", {{pkData, 1}}, std::nullopt, 0xA6CAF0},
      {"free pages", {{pkUnused, 16}}, std::nullopt, 0xFFFFD9},
      // (A6 + FF) / 2 rounded, (CA + B8) / 2, (F0 + 95) / 2 rounded.
      {"half records, half blobs", {{pkData, 8}, {pkBlob, 8}}, std::nullopt, 0xD3C1C3},
      {"three to one", {{pkData, 12}, {pkUnused, 4}}, std::nullopt, 0xBCD7EA},
      {"one bad page among many",
       {{pkData, 32000}, {pkBad, 1}, {pkUnused, 767}},
       std::nullopt,
       kBadCellColor},
      {"highlighted row present", {{pkData, 3}, {pkBlob, 13}}, pkData, MarkedMapColor(0xA6CAF0)},
      {"highlighted row absent", {{pkBlob, 16}}, pkData, faded_blob},
      {"bad page under another row's highlight", {{pkData, 3}, {pkBad, 1}}, pkData, kBadCellColor},
      {"bad page, bad row highlighted", {{pkBad, 1}}, pkBad, kBadCellColor},
  };
  const StatisticsTable table;
  const MapPalette palette(table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<uint16_t, PageMap::kRows> counts{};
    for (const auto& [kind, pages] : c.pages) counts[RowOf(table, kind)] = pages;
    std::optional<size_t> highlighted;
    if (c.highlighted) highlighted = RowOf(table, *c.highlighted);
    EXPECT_EQ(MapCellColor(PageMap::Cell(counts), table, highlighted), c.color);
    EXPECT_EQ(palette.Color(PageMap::Cell(counts), highlighted), c.color);
  }
}

TEST(MapCellColorTest, FadingKeepsKindsApartAndStaysLight) {
  EXPECT_EQ(FadedMapColor(0xFFFFFF), 0xFFFFFFu);
  EXPECT_NE(FadedMapColor(BarColor(pkData)), FadedMapColor(BarColor(pkBlob)));
  for (int shift : {16, 8, 0}) {
    EXPECT_GE((FadedMapColor(0x000000) >> shift) & 0xFF, 0xA0u);
  }
}

// Regression: six kinds shared one grey on the map, so pointer and index root pages could not be
// told apart; and a marked kind as pale as free pages was lost among the faded cells.
TEST(MapCellColorTest, EveryKindItsOwnColourAndTheMarkedOneStandsOut) {
  const StatisticsTable table;
  std::vector<uint32_t> seen = {kUnscannedCellColor};
  const auto lightness = [](uint32_t c) {
    return (299 * (c >> 16 & 0xFF) + 587 * (c >> 8 & 0xFF) + 114 * (c & 0xFF)) / 1000;
  };
  for (size_t r = 1; r < kRowCount; ++r) {
    const int32_t kind = table.row(r).Kind;
    SCOPED_TRACE(RowName(kind));
    const uint32_t color = MapKindColor(kind);
    for (uint32_t other : seen) EXPECT_NE(color, other);
    seen.push_back(color);
    // Marked, every kind is darker than any faded cell by a clear step, free pages included.
    const uint32_t marked = MarkedMapColor(color);
    EXPECT_LE(lightness(marked), 150u);
    for (size_t o = 1; o < kRowCount; ++o) {
      EXPECT_GE(lightness(FadedMapColor(MapKindColor(table.row(o).Kind))), lightness(marked) + 40);
    }
  }
  // Dark colours are marked as they are; bars keep their colours where they had their own.
  EXPECT_EQ(MarkedMapColor(MapKindColor(pkPointer)), MapKindColor(pkPointer));
  EXPECT_EQ(MapKindColor(pkData), BarColor(pkData));
  EXPECT_EQ(MapKindColor(pkUnused), BarColor(pkUnused));
}

TEST(MapCellTextTest, NamesThePagesAndTheCountsInTableOrder) {
  StatisticsTable table;
  PageMap small;
  small.Reset(40);  // a page per cell
  for (uint32_t p = 0; p < 40; ++p) small.Record(p, static_cast<unsigned>(RowOf(table, pkData)));
  small.Publish(40);
  EXPECT_EQ(MapCellText(small, 17, table), "Page 17\nRecord Pages: 1");
  EXPECT_EQ(MapCellText(small, 40, table), "");  // past the map

  PageMap large;
  large.Reset(1u << 20);  // 16 pages per cell
  ASSERT_EQ(large.pages_per_cell(), 16u);
  for (uint32_t p = 0; p < 32; ++p) {
    // Blob and free pages interleaved in the second cell; the table lists free before blob.
    large.Record(p, static_cast<unsigned>(RowOf(table, p % 4 == 0 ? pkUnused : pkBlob)));
  }
  large.Publish(24);
  EXPECT_EQ(MapCellText(large, 1, table),
            "Pages 16 - 31\nUnused (free): 4\nBlob Pages: 12\n"
            "Not read: 8");
  EXPECT_EQ(MapCellText(large, 65535, table), "Pages 1048560 - 1048575\nNot read: 16");
}

TEST(MapLegendTest, ListsRowsWithPagesInTableOrder) {
  StatisticsTable table;
  table.TotalRow().Count = 100;
  table.row(RowOf(table, pkBlob)).Count = 10;
  table.row(RowOf(table, pkData)).Count = 60;
  table.FreeRow().Count = 29;
  table.BadRow().Count = 1;
  const std::vector<MapLegendEntry> legend = MapLegend(table);
  ASSERT_EQ(legend.size(), 4u);
  const int32_t kinds[] = {pkUnused, pkBad, pkData, pkBlob};
  for (size_t i = 0; i < legend.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(legend[i].row, RowOf(table, kinds[i]));
    EXPECT_EQ(legend[i].name, RowName(kinds[i]));
    EXPECT_EQ(legend[i].color, MapKindColor(kinds[i]));
    EXPECT_EQ(legend[i].count, table.row(legend[i].row).Count);
  }
  EXPECT_EQ(legend[1].color, kBadCellColor);
  EXPECT_TRUE(MapLegend(StatisticsTable()).empty());
}

TEST(MapScaleTextTest, SaysWhatACellSpans) {
  struct Case {
    uint32_t pages;
    int32_t page_size;
    const char* text;
  };
  const Case cases[] = {
      {40, 8192, "1 page per cell"},
      {65536, 4096, "1 page per cell"},
      {65537, 4096, "2 pages per cell (8 KB)"},
      {1u << 20, 8192, "16 pages per cell (128 KB)"},
      {1u << 23, 8192, "128 pages per cell (1 MB)"},
      {2'147'483'647, 32768, "32768 pages per cell (1 GB)"},
      {1u << 20, 0, "16 pages per cell"},  // no header read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    PageMap map;
    map.Reset(c.pages);
    EXPECT_EQ(MapScaleText(map, c.page_size), c.text);
  }
}

}  // namespace
}  // namespace pagelore
