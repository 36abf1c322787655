// How the page map shows a cell: its colour, its hover text, and the legend. No Qt here, so
// that the window and the pictures written without one agree by construction.
#ifndef PAGELORE_STATS_PAGE_MAP_STYLE_H_
#define PAGELORE_STATS_PAGE_MAP_STYLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "census/page_map.h"
#include "stats/statistics_table.h"

namespace pagelore {

// A cell the scan has not reached (yet).
constexpr uint32_t kUnscannedCellColor = 0xFFFFFF;

// The map's colour of a kind of page as 0xRRGGBB: one of its own for every kind, so that kinds
// the table's bars paint alike (pointer and index root pages, say) can be told apart. Kinds
// with a bar colour of their own keep it.
uint32_t MapKindColor(int32_t kind);

// The colour of a cell as 0xRRGGBB. The kinds' map colours (the free row's for free pages)
// mixed in proportion to their counts; a cell with any bad page is kBadCellColor whatever
// else it holds, so that one bad page among thousands still shows. `highlighted` names a row
// (by number, as the map records it): cells without a page of that row are faded toward
// white, cells with one show MarkedMapColor of that row's colour (a bad page still red).
uint32_t MapCellColor(PageMap::Cell cell, const StatisticsTable& table,
                      std::optional<size_t> highlighted = std::nullopt);

// MapCellColor with the rows' colours looked up once, for painting many cells.
class MapPalette {
 public:
  explicit MapPalette(const StatisticsTable& table);
  uint32_t Color(PageMap::Cell cell, std::optional<size_t> highlighted) const;

 private:
  std::array<uint32_t, PageMap::kRows> colors_{};  // by row number
  uint32_t bad_rows_ = 0;                          // bit r: row r counts bad pages
};

// A colour faded toward white, as cells and legend swatches of rows not highlighted are.
uint32_t FadedMapColor(uint32_t color);
// The colour of the highlighted row's cells and swatch: its own when it is dark enough to
// stand out among faded cells, else darkened until it does (free pages' pale yellow, say).
uint32_t MarkedMapColor(uint32_t color);

// What hovering over a cell says: its page range and the counts in it, rows in table order,
// one per line. "Page 17" for a one-page cell, "Pages 16 - 31" otherwise, then lines like
// "Record Pages: 12", and last "Not read: 5" for pages of the cell past pages_recorded().
// Empty past the map's last cell.
std::string MapCellText(const PageMap& map, uint32_t cell, const StatisticsTable& table);

// One line of the legend: a row that counted any page, in table order (the total row never).
struct MapLegendEntry {
  size_t row = 0;  // row number
  std::string name;
  uint32_t color = 0;
  int32_t count = 0;
};
std::vector<MapLegendEntry> MapLegend(const StatisticsTable& table);

// The caption above a map: what one cell spans, e.g. "1 page per cell" or "16 pages per cell
// (128 KB)" for 8 KiB pages.
std::string MapScaleText(const PageMap& map, int32_t page_size);

}  // namespace pagelore

#endif  // PAGELORE_STATS_PAGE_MAP_STYLE_H_
