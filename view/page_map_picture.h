// Drawing the page map with Qt: the cells laid out as a grid and the legend. Used by the
// window's map view and to write the map as a PNG or SVG file without a window.
#ifndef PAGELORE_VIEW_PAGE_MAP_PICTURE_H_
#define PAGELORE_VIEW_PAGE_MAP_PICTURE_H_

#include <QByteArray>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "census/page_map.h"
#include "stats/statistics_table.h"

namespace pagelore {

// Cells of `cell_pixels` wide, `columns` to a line, from page 0 at the top left; square unless
// `cell_height` says otherwise (a map fitted to a window may be taller or wider than square).
// The grid's origin is (0, 0); callers translate.
struct MapLayout {
  uint32_t cells = 0;
  int columns = 1;
  int cell_pixels = 1;
  int cell_height = 0;  // pixels; 0: as wide

  int line_pixels() const { return cell_height > 0 ? cell_height : cell_pixels; }
  int lines() const;
  QSize size() const;
  QRect CellRect(uint32_t cell) const;
  // The cell under `point`, if any.
  std::optional<uint32_t> CellAt(QPoint point) const;
};

// The layout of `cells` cells of `cell_pixels` filling `width` pixels (at least one column).
MapLayout FitMapLayout(uint32_t cells, int width, int cell_pixels);

// Paints the cells of `layout` that meet `exposed` (grid coordinates): each in MapCellColor,
// cells past map.pages_recorded() in kUnscannedCellColor.
void PaintMapCells(QPainter& painter, const MapLayout& layout, const PageMap& map,
                   const StatisticsTable& table, std::optional<size_t> highlighted,
                   const QRect& exposed);

// The legend (a swatch, the row's name and its count per MapLegend entry) laid out in
// `width` pixels with the painter's font: its size, and painting it at `origin`.
QSize MapLegendSize(const QFont& font, int width, const StatisticsTable& table);
void PaintMapLegend(QPainter& painter, QPoint origin, int width, const StatisticsTable& table,
                    std::optional<size_t> highlighted);
// The row of the legend entry (swatch or text) under `point`, relative to the legend's origin.
std::optional<size_t> MapLegendRowAt(const QFont& font, int width, const StatisticsTable& table,
                                     QPoint point);

// Where a picture file puts its grid and how it lays out `cells` cells: fixed whatever the
// fonts, so that a cell can be found in the file. About square, a power of two of cells to a
// line (so that page numbers line up), at most 256 columns of 2 pixels; cells of a small map
// grow up to 24 pixels.
QPoint MapFileGridOrigin();
MapLayout MapFileLayout(uint32_t cells);

// A picture file of the whole map: a title line (`title`, then MapScaleText), the grid and
// the legend. `format` is "png" or "svg". Needs a QGuiApplication (the offscreen platform
// will do); returns the file's bytes.
QByteArray RenderMapFile(const std::string& format, const PageMap& map,
                         const StatisticsTable& table, int32_t page_size, const std::string& title);

}  // namespace pagelore

#endif  // PAGELORE_VIEW_PAGE_MAP_PICTURE_H_
