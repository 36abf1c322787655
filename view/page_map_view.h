// The page map in the window: where every kind of page lies, as a scrollable grid of cells
// from page 0 at the top left, with the scale line above it and the legend below. Drawn with
// the same routines as the map pictures written from the command line.
#ifndef PAGELORE_VIEW_PAGE_MAP_VIEW_H_
#define PAGELORE_VIEW_PAGE_MAP_VIEW_H_

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "census/page_map.h"
#include "stats/statistics_table.h"
#include "view/page_map_picture.h"

class QLabel;
class QToolButton;

namespace pagelore {

// Cell sizes the zoom steps through, pixels. The largest shows a single page well on a file
// small enough to be recorded one page per cell.
inline constexpr int kMapZoomSteps[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
inline constexpr int kMapMinCellPixels = 1;
inline constexpr int kMapMaxCellPixels = 64;
// Empty space around the grid inside its scroll area, pixels.
inline constexpr int kMapGridMargin = 4;

// The grid of cells, with the first page of every few lines along its left edge. The columns
// fill the viewport's width; it scrolls vertically. Repaints
// only what changed since the last Refresh, and only while it is visible.
class PageMapGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit PageMapGrid(QWidget* parent = nullptr);

  // Shows `map` in the colours of the rows of `table`; both must outlive the grid.
  void SetMap(const PageMap* map, const StatisticsTable* table);
  // The map has grown (a scan tick) or been reset: repaints the cells recorded since the last
  // refresh, or everything when the map was reset. Costs nothing while the grid is hidden.
  void Refresh();

  void SetHighlightedRow(std::optional<size_t> row);
  std::optional<size_t> highlighted_row() const { return highlighted_; }
  // Outlines the cells holding these pages (the damaged ones); empty: none.
  void SetMarkedPages(std::vector<uint32_t> pages);
  const std::vector<uint32_t>& marked_pages() const { return marked_pages_; }

  // Zoom: a step up or down kMapZoomSteps keeping the cell under `anchor` (viewport
  // coordinates; the viewport's top left when omitted) in place; Fit picks the largest cells
  // that show the whole map in the viewport's width and height (up to twice as tall as wide or
  // as wide as tall, where squares would leave much of it empty), and keeps doing so as the
  // grid is resized. Zooming gives square cells again.
  void ZoomIn(std::optional<QPoint> anchor = std::nullopt);
  void ZoomOut(std::optional<QPoint> anchor = std::nullopt);
  void Fit();
  void SetCellPixels(int pixels, std::optional<QPoint> anchor = std::nullopt);
  bool fitting() const { return fitting_; }
  int cell_pixels() const { return layout_.cell_pixels; }
  const MapLayout& layout() const { return layout_; }

  // Where cell `cell` is drawn now, in viewport coordinates (it may lie outside the viewport),
  // and the cell at a viewport point, if any.
  QRect CellRect(uint32_t cell) const;
  std::optional<uint32_t> CellAt(QPoint viewport_point) const;
  // Scrolls so that cell `cell` is visible.
  void ScrollToCell(uint32_t cell);
  // The hover text of cell `cell`.
  QString CellToolTip(uint32_t cell) const;
  // Pages of the map shown as recorded: what the last refresh while visible brought in.
  uint32_t pages_shown() const { return pages_shown_; }
  // The page numbers left of the grid: the width they take (pixels, margin included), and the
  // lines labelled, every how many lines (so that labels never overlap), with the first
  // page of each.
  int gutter_width() const { return gutter_width_; }
  int label_every() const;

 signals:
  void ZoomChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // Lays the cells out for the viewport's width (and height, when fitting), keeping the cell
  // at `anchor` under it.
  void Relayout(std::optional<QPoint> anchor = std::nullopt);
  void UpdateScrollBar();
  // The grid's top left in viewport coordinates, right of the page numbers.
  QPoint Origin() const;
  void PaintPageNumbers(QPainter& painter, const QRect& exposed) const;
  // The viewport area of lines holding cells `first` to `last`.
  QRect LinesRect(uint32_t first, uint32_t last) const;

  const PageMap* map_ = nullptr;
  const StatisticsTable* table_ = nullptr;
  std::optional<size_t> highlighted_;
  std::vector<uint32_t> marked_pages_;
  MapLayout layout_;
  bool fitting_ = true;
  uint32_t pages_shown_ = 0;
  uint32_t cells_shown_ = 0;  // the map's cell count at the last refresh
  int wheel_delta_ = 0;       // of Ctrl+wheel not yet taken as a zoom step
  bool relaying_out_ = false;
  int gutter_width_ = 0;
};

// The legend under the grid: a swatch, name and count for every row that counted a page.
class PageMapLegend : public QWidget {
  Q_OBJECT

 public:
  explicit PageMapLegend(QWidget* parent = nullptr);

  // The row of the entry at `point` (widget coordinates), if any.
  std::optional<size_t> RowAt(QPoint point) const;

  void SetTable(const StatisticsTable* table) { table_ = table; }
  void SetHighlightedRow(std::optional<size_t> row);
  // The counts changed: repaints, and asks for a new height when rows came or went.
  void Refresh();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // An entry was clicked.
  void RowClicked(size_t row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  const StatisticsTable* table_ = nullptr;
  std::optional<size_t> highlighted_;
  size_t entries_ = 0;  // legend lines at the last refresh
};

// The whole view: the scale line with the zoom buttons, the grid and the legend.
class PageMapView : public QWidget {
  Q_OBJECT

 public:
  explicit PageMapView(QWidget* parent = nullptr);

  // Shows `map` with the rows of `table` (both must outlive the view); `page_size` gives the
  // header's page size (bytes) for the scale line.
  void SetMap(const PageMap* map, const StatisticsTable* table, std::function<int32_t()> page_size);
  // Cheap enough for every frame of a scan: brings in what the scan recorded since the last
  // call. Does nothing while the view is hidden; showing it brings everything in.
  void Refresh();
  // A new scan: the whole map fitted in the view again, scrolled to its start.
  void Reset();

  // Marks where the pages of row `row` (a table row number) lie; nothing clears the mark.
  void SetHighlightedRow(std::optional<size_t> row);
  std::optional<size_t> highlighted_row() const { return grid_->highlighted_row(); }
  void SetMarkedPages(std::vector<uint32_t> pages) { grid_->SetMarkedPages(std::move(pages)); }

 signals:
  // The user marked a row by its legend entry (clicking the marked one clears the mark).
  void HighlightedRowPicked(std::optional<size_t> row);

 public:
  PageMapGrid* grid() const { return grid_; }
  PageMapLegend* legend() const { return legend_; }
  QString ScaleText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateScaleLine();

  const PageMap* map_ = nullptr;
  std::function<int32_t()> page_size_;
  PageMapGrid* grid_;
  PageMapLegend* legend_;
  QLabel* scale_;
  QToolButton* zoom_out_;
  QToolButton* zoom_in_;
  QToolButton* fit_;
};

}  // namespace pagelore

#endif  // PAGELORE_VIEW_PAGE_MAP_VIEW_H_
