#include "stats/page_map_style.h"

#include <algorithm>

namespace pagelore {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// How much of its own colour a faded cell keeps, in 256ths: enough to tell the kinds apart,
// little enough that the highlighted row stands out.
constexpr uint32_t kFadeKeeps = 64;

uint32_t Channel(uint32_t color, int shift) {
  return (color >> shift) & 0xFF;
}

// Perceived lightness, 0 to 255 (Rec. 601 weights).
uint32_t Lightness(uint32_t color) {
  return (299 * Channel(color, 16) + 587 * Channel(color, 8) + 114 * Channel(color, 0)) / 1000;
}

// A marked colour is at most this light, so that it stands apart from faded cells (at least
// 191: a quarter of their colour over white).
constexpr uint32_t kMarkedMaxLightness = 150;

}  // namespace

uint32_t MapKindColor(int32_t kind) {
  switch (kind) {
    case pkHeader:
      return 0x000000;  // one page, at the very start: black marks it
    case pkPageInventory:
      return 0x8E44AD;  // purple
    case pkPointer:
      return 0x1F7A7A;  // teal
    case pkIndexRoot:
      return 0x6B8E23;  // olive
    case pkGenerator:
      return 0xD4A017;  // amber
    case pkWriteAheadLog:
      return 0x8B4513;  // brown
    default:
      return BarColor(kind);  // free, transaction inventory, data, index, blob, bad
  }
}

uint32_t MarkedMapColor(uint32_t color) {
  const uint32_t lightness = Lightness(color);
  if (lightness <= kMarkedMaxLightness) return color;
  // Scaled toward black, hue kept, until its lightness is at the limit.
  uint32_t marked = 0;
  for (int shift : {16, 8, 0}) {
    marked |= Channel(color, shift) * kMarkedMaxLightness / lightness << shift;
  }
  return marked;
}

MapPalette::MapPalette(const StatisticsTable& table) {
  for (size_t r = 0; r < PageMap::kRows; ++r) {
    if (r >= kRowCount || StatisticsTable::Level(r) == 0) continue;  // never recorded
    const int32_t kind = table.row(r).Kind;
    colors_[r] = MapKindColor(kind);
    if (kind == pkBad) bad_rows_ |= 1u << r;
  }
}

uint32_t MapPalette::Color(PageMap::Cell cell, std::optional<size_t> highlighted) const {
  uint32_t pages = 0;
  uint32_t red = 0, green = 0, blue = 0;
  uint32_t present = 0;  // bit r: the cell holds a page of row r
  for (size_t r = 0; r < PageMap::kRows; ++r) {
    const uint32_t count = cell[r];
    if (count == 0) continue;
    present |= 1u << r;
    pages += count;
    red += count * Channel(colors_[r], 16);
    green += count * Channel(colors_[r], 8);
    blue += count * Channel(colors_[r], 0);
  }
  if (pages == 0) return kUnscannedCellColor;
  if ((present & bad_rows_) != 0) return kBadCellColor;
  if (highlighted) {
    if (*highlighted < PageMap::kRows && (present >> *highlighted & 1u) != 0) {
      return MarkedMapColor(colors_[*highlighted]);
    }
  }
  // Rounded to nearest: a cell of one kind keeps that kind's colour exactly.
  const uint32_t mixed = (red + pages / 2) / pages << 16 | (green + pages / 2) / pages << 8 |
                         (blue + pages / 2) / pages;
  return highlighted ? FadedMapColor(mixed) : mixed;
}

uint32_t FadedMapColor(uint32_t color) {
  uint32_t faded = 0;
  for (int shift : {16, 8, 0}) {
    const uint32_t c = Channel(color, shift);
    const uint32_t w = Channel(kWhite, shift);
    faded |= (c * kFadeKeeps + w * (256 - kFadeKeeps) + 128) / 256 << shift;
  }
  return faded;
}

uint32_t MapCellColor(PageMap::Cell cell, const StatisticsTable& table,
                      std::optional<size_t> highlighted) {
  return MapPalette(table).Color(cell, highlighted);
}

std::string MapCellText(const PageMap& map, uint32_t cell, const StatisticsTable& table) {
  if (cell >= map.cell_count()) return {};
  const uint32_t first = map.first_page(cell);
  const uint32_t pages = map.pages_in(cell);
  std::string text =
      pages == 1 ? "Page " + std::to_string(first)
                 : "Pages " + std::to_string(first) + " - " + std::to_string(first + (pages - 1));
  const PageMap::Cell counts = map.cell(cell);
  for (size_t r = 0; r < kRowCount && r < PageMap::kRows; ++r) {
    if (StatisticsTable::Level(r) == 0 || counts[r] == 0) continue;
    text += "\n" + std::string(RowName(table.row(r).Kind)) + ": " + std::to_string(counts[r]);
  }
  // Pages past the scan's reach: not yet, or never after a read failure.
  const uint32_t recorded = map.pages_recorded();
  const uint32_t unread =
      recorded <= first ? pages : (recorded - first >= pages ? 0 : pages - (recorded - first));
  if (unread > 0) text += "\nNot read: " + std::to_string(unread);
  return text;
}

std::vector<MapLegendEntry> MapLegend(const StatisticsTable& table) {
  std::vector<MapLegendEntry> legend;
  for (size_t r = 0; r < kRowCount; ++r) {
    const TPageStat& row = table.row(r);
    if (StatisticsTable::Level(r) == 0 || row.Count <= 0) continue;
    legend.push_back(MapLegendEntry{r, RowName(row.Kind), MapKindColor(row.Kind), row.Count});
  }
  return legend;
}

std::string MapScaleText(const PageMap& map, int32_t page_size) {
  const uint32_t per_cell = map.pages_per_cell();
  if (per_cell == 1) return "1 page per cell";
  std::string text = std::to_string(per_cell) + " pages per cell";
  if (page_size <= 0) return text;
  const uint64_t kilobytes = uint64_t{per_cell} * static_cast<uint64_t>(page_size) / 1024;
  std::string amount;
  if (kilobytes >= 1024 * 1024 && kilobytes % (1024 * 1024) == 0) {
    amount = std::to_string(kilobytes / (1024 * 1024)) + " GB";
  } else if (kilobytes >= 1024 && kilobytes % 1024 == 0) {
    amount = std::to_string(kilobytes / 1024) + " MB";
  } else {
    amount = std::to_string(kilobytes) + " KB";
  }
  return text + " (" + amount + ")";
}

}  // namespace pagelore
