#include "view/page_map_view.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "stats/page_map_style.h"

namespace pagelore {

namespace {

// One notch of a mouse wheel, in QWheelEvent's eighths of a degree.
constexpr int kWheelNotch = 120;
// A scroll bar's smallest step, pixels: a line of one-pixel cells alone would crawl.
constexpr int kMinScrollStep = 16;
// Page numbers: the gap between a number and the grid, and the least space between two
// numbers above each other, pixels.
constexpr int kGutterGap = 6;
constexpr int kLabelLeading = 6;

// Cells of a fitted map may be up to this many times taller than wide, or wider than tall:
// whole pixels alone would often leave most of the window empty (cells of 2 x 2 pixels too
// many, 1 x 1 filling a quarter of it).
constexpr int kMaxFitAspect = 2;

// The layout that shows all `cells` in `size` pixels with the largest cells, at most
// kMapMaxCellPixels each way; square cells where they do as well. The smallest cells when
// nothing fits.
MapLayout FitLayout(uint32_t cells, QSize size) {
  MapLayout best = FitMapLayout(cells, size.width(), kMapMinCellPixels);
  int64_t best_area = 0;
  for (int width = kMapMinCellPixels; width <= kMapMaxCellPixels; ++width) {
    MapLayout layout = FitMapLayout(cells, size.width(), width);
    if (layout.size().width() > size.width()) break;
    const int lines = std::max(1, layout.lines());
    const int height = std::min({size.height() / lines, kMapMaxCellPixels, kMaxFitAspect * width});
    if (height < kMapMinCellPixels || width > kMaxFitAspect * height) continue;
    layout.cell_height = height == width ? 0 : height;
    const int64_t area = int64_t{width} * height;
    // Ties go to the squarer cells.
    if (area > best_area ||
        (area == best_area &&
         std::abs(width - height) < std::abs(best.cell_pixels - best.line_pixels()))) {
      best = layout;
      best_area = area;
    }
  }
  return best;
}

}  // namespace

// --- the grid -----------------------------------------------------------------------------------

PageMapGrid::PageMapGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setMouseTracking(true);
  layout_ = FitMapLayout(0, 1, kMapMinCellPixels);
}

void PageMapGrid::SetMap(const PageMap* map, const StatisticsTable* table) {
  map_ = map;
  table_ = table;
  cells_shown_ = map_ != nullptr ? map_->cell_count() : 0;
  pages_shown_ = map_ != nullptr ? map_->pages_recorded() : 0;
  Relayout();
}

void PageMapGrid::Refresh() {
  if (map_ == nullptr) return;
  const uint32_t cells = map_->cell_count();
  const uint32_t recorded = map_->pages_recorded();
  if (cells != cells_shown_) {
    // Another file: the cells are laid out anew, and every one of them is painted anyway.
    cells_shown_ = cells;
    pages_shown_ = isVisible() ? recorded : 0;
    Relayout();
    return;
  }
  // A hidden grid is painted in full when it is shown.
  if (!isVisible() || recorded == pages_shown_) return;
  if (recorded < pages_shown_ || cells == 0) {
    viewport()->update();
  } else {
    // The cell that was being read at the last refresh, up to the one being read now.
    const uint32_t first = map_->cell_of(std::min(pages_shown_, map_->page_count() - 1));
    const uint32_t last = map_->cell_of(recorded - 1);
    const QRect changed = LinesRect(first, last) & viewport()->rect();
    if (!changed.isEmpty()) viewport()->update(changed);
  }
  pages_shown_ = recorded;
}

void PageMapGrid::SetHighlightedRow(std::optional<size_t> row) {
  if (row == highlighted_) return;
  highlighted_ = row;
  viewport()->update();
}

void PageMapGrid::ZoomIn(std::optional<QPoint> anchor) {
  const int pixels = cell_pixels();
  for (int step : kMapZoomSteps) {
    if (step > pixels) return SetCellPixels(step, anchor);
  }
}

void PageMapGrid::ZoomOut(std::optional<QPoint> anchor) {
  const int pixels = cell_pixels();
  for (auto it = std::rbegin(kMapZoomSteps); it != std::rend(kMapZoomSteps); ++it) {
    if (*it < pixels) return SetCellPixels(*it, anchor);
  }
}

void PageMapGrid::Fit() {
  fitting_ = true;
  Relayout();
  verticalScrollBar()->setValue(0);
  emit ZoomChanged();
}

void PageMapGrid::SetCellPixels(int pixels, std::optional<QPoint> anchor) {
  pixels = std::clamp(pixels, kMapMinCellPixels, kMapMaxCellPixels);
  if (!fitting_ && pixels == cell_pixels()) return;
  fitting_ = false;
  layout_.cell_pixels = pixels;
  layout_.cell_height = 0;
  Relayout(anchor);
  emit ZoomChanged();
}

QRect PageMapGrid::CellRect(uint32_t cell) const {
  return layout_.CellRect(cell).translated(Origin());
}

std::optional<uint32_t> PageMapGrid::CellAt(QPoint viewport_point) const {
  if (map_ == nullptr) return std::nullopt;
  const std::optional<uint32_t> cell = layout_.CellAt(viewport_point - Origin());
  if (!cell || *cell >= map_->cell_count()) return std::nullopt;
  return cell;
}

void PageMapGrid::ScrollToCell(uint32_t cell) {
  const QRect rect = CellRect(cell);
  if (rect.top() < 0) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.top() - kMapGridMargin);
  } else if (rect.bottom() >= viewport()->height()) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.bottom() -
                                  viewport()->height() + 1 + kMapGridMargin);
  }
}

QString PageMapGrid::CellToolTip(uint32_t cell) const {
  if (map_ == nullptr || table_ == nullptr || cell >= map_->cell_count()) return {};
  // Names the pages of the cell not read (yet) too.
  return QString::fromStdString(MapCellText(*map_, cell, *table_));
}

void PageMapGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  if (map_ == nullptr || table_ == nullptr || map_->cell_count() == 0) {
    painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     tr("Open a database to see where its pages lie."));
    return;
  }
  const QPoint origin = Origin();
  PaintPageNumbers(painter, event->rect());
  const QRect exposed = event->rect().translated(-origin) & QRect(QPoint(0, 0), layout_.size());
  if (exposed.isEmpty()) return;
  painter.translate(origin);
  PaintMapCells(painter, layout_, *map_, *table_, highlighted_, exposed);
  if (!marked_pages_.empty()) {
    // A frame in the text colour around each cell holding a damaged page, over any colour.
    painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
    painter.setBrush(Qt::NoBrush);
    std::optional<uint32_t> last_cell;
    for (const uint32_t page : marked_pages_) {
      if (page >= map_->page_count()) continue;
      const uint32_t cell = map_->cell_of(page);
      if (cell == last_cell) continue;
      last_cell = cell;
      const QRect rect = CellRect(cell).translated(-origin);
      if (rect.intersects(exposed)) painter.drawRect(rect.adjusted(1, 1, -1, -1));
    }
  }
}

void PageMapGrid::SetMarkedPages(std::vector<uint32_t> pages) {
  marked_pages_ = std::move(pages);
  viewport()->update();
}

int PageMapGrid::label_every() const {
  const int pixels = std::max(1, layout_.line_pixels());
  const int room = fontMetrics().height() + kLabelLeading;
  return (room + pixels - 1) / pixels;
}

void PageMapGrid::PaintPageNumbers(QPainter& painter, const QRect& exposed) const {
  if (gutter_width_ == 0 || layout_.cells == 0) return;
  const int pixels = std::max(1, layout_.line_pixels());
  const int every = label_every();
  const int height = fontMetrics().height();
  const int top = Origin().y();
  // The labelled lines whose text meets the exposed area.
  const int first_line = std::max(0, (exposed.top() - top - height) / pixels);
  const int last_line = std::min(layout_.lines() - 1, (exposed.bottom() - top) / pixels);
  painter.save();
  painter.setPen(palette().color(QPalette::WindowText));
  const uint32_t columns = static_cast<uint32_t>(std::max(1, layout_.columns));
  for (int line = first_line - first_line % every; line <= last_line; line += every) {
    const uint32_t page = map_->first_page(static_cast<uint32_t>(line) * columns);
    // A label stands at the top of its line, or in its middle when the line is taller.
    const int line_top = top + line * pixels;
    const QRect box(kMapGridMargin, line_top + std::max(0, (pixels - height) / 2),
                    gutter_width_ - kGutterGap, height);
    painter.drawText(box, Qt::AlignRight | Qt::AlignTop, QString::number(page));
  }
  painter.restore();
}

void PageMapGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout(QPoint(kMapGridMargin, kMapGridMargin));
}

void PageMapGrid::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // What the scan recorded while the grid was hidden is painted now.
  if (map_ != nullptr) {
    if (map_->cell_count() != cells_shown_) {
      cells_shown_ = map_->cell_count();
      Relayout();
    }
    pages_shown_ = map_->pages_recorded();
  }
  viewport()->update();
}

void PageMapGrid::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // Touch pads send fractions of a notch: a step is taken once they add up to one.
  wheel_delta_ += event->angleDelta().y();
  const QPoint anchor = event->position().toPoint();
  while (wheel_delta_ >= kWheelNotch) {
    wheel_delta_ -= kWheelNotch;
    ZoomIn(anchor);
  }
  while (wheel_delta_ <= -kWheelNotch) {
    wheel_delta_ += kWheelNotch;
    ZoomOut(anchor);
  }
  event->accept();
}

bool PageMapGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<uint32_t> cell = CellAt(help->pos())) {
      // Hidden again as soon as the pointer leaves the cell.
      QToolTip::showText(help->globalPos(), CellToolTip(*cell), viewport(), CellRect(*cell));
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void PageMapGrid::scrollContentsBy(int, int) {
  viewport()->update();
}

void PageMapGrid::Relayout(std::optional<QPoint> anchor) {
  // Laying out may show or hide the scroll bar, which resizes the viewport and lays out again.
  if (relaying_out_) return;
  relaying_out_ = true;
  const QPoint anchor_point = anchor.value_or(QPoint(kMapGridMargin, kMapGridMargin));
  const std::optional<uint32_t> anchored = CellAt(anchor_point);
  int offset_in_cell = 0;  // of the anchor below the anchored cell's top, pixels
  const int old_pixels = layout_.line_pixels();
  if (anchored) offset_in_cell = anchor_point.y() - CellRect(*anchored).top();

  const uint32_t cells = map_ != nullptr ? map_->cell_count() : 0;
  // Room for the first page of the last line, which has the most digits.
  gutter_width_ =
      cells == 0 ? 0
                 : fontMetrics().horizontalAdvance(QString::number(map_->first_page(cells - 1))) +
                       kGutterGap;
  // Showing the scroll bar narrows the viewport, which can only need more lines, so this
  // settles within two rounds.
  for (int round = 0; round < 3; ++round) {
    const QSize viewport_size = viewport()->size();
    const QSize room(std::max(1, viewport_size.width() - 2 * kMapGridMargin - gutter_width_),
                     std::max(1, viewport_size.height() - 2 * kMapGridMargin));
    layout_ =
        fitting_ ? FitLayout(cells, room) : FitMapLayout(cells, room.width(), layout_.cell_pixels);
    UpdateScrollBar();
    if (viewport()->size() == viewport_size) break;
  }

  if (anchored && *anchored < cells) {
    // The same spot of the same cell stays under the anchor.
    const int offset = offset_in_cell * layout_.line_pixels() / std::max(1, old_pixels);
    const int top = kMapGridMargin + layout_.CellRect(*anchored).top();
    verticalScrollBar()->setValue(top + offset - anchor_point.y());
  }
  relaying_out_ = false;
  viewport()->update();
}

void PageMapGrid::UpdateScrollBar() {
  const int content = layout_.cells == 0 ? 0 : layout_.size().height() + 2 * kMapGridMargin;
  const int page = viewport()->height();
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setSingleStep(std::max(layout_.line_pixels(), kMinScrollStep));
  verticalScrollBar()->setRange(0, std::max(0, content - page));
}

QPoint PageMapGrid::Origin() const {
  return QPoint(kMapGridMargin + gutter_width_, kMapGridMargin - verticalScrollBar()->value());
}

QRect PageMapGrid::LinesRect(uint32_t first, uint32_t last) const {
  const int columns = std::max(1, layout_.columns);
  const int top_line = static_cast<int>(first / static_cast<uint32_t>(columns));
  const int bottom_line = static_cast<int>(last / static_cast<uint32_t>(columns));
  const int pixels = layout_.line_pixels();
  return QRect(0, Origin().y() + top_line * pixels, viewport()->width(),
               (bottom_line - top_line + 1) * pixels);
}

// --- the legend ---------------------------------------------------------------------------------

PageMapLegend::PageMapLegend(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setToolTip(tr("Click a kind of page to mark where it lies; click it again to clear the mark."));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void PageMapLegend::SetHighlightedRow(std::optional<size_t> row) {
  if (row == highlighted_) return;
  highlighted_ = row;
  update();
}

void PageMapLegend::Refresh() {
  const size_t entries = table_ != nullptr ? MapLegend(*table_).size() : 0;
  if (entries != entries_) {
    entries_ = entries;
    updateGeometry();
  }
  update();
}

int PageMapLegend::heightForWidth(int width) const {
  if (table_ == nullptr) return 0;
  const int inner = std::max(1, width - 2 * kMapGridMargin);
  return MapLegendSize(font(), inner, *table_).height() + 2 * kMapGridMargin;
}

QSize PageMapLegend::sizeHint() const {
  const int width = std::max(this->width(), 200);
  return QSize(width, heightForWidth(width));
}

QSize PageMapLegend::minimumSizeHint() const {
  return QSize(0, heightForWidth(std::max(width(), 200)));
}

std::optional<size_t> PageMapLegend::RowAt(QPoint point) const {
  if (table_ == nullptr) return std::nullopt;
  return MapLegendRowAt(font(), std::max(1, width() - 2 * kMapGridMargin), *table_,
                        point - QPoint(kMapGridMargin, kMapGridMargin));
}

void PageMapLegend::mousePressEvent(QMouseEvent* event) {
  const std::optional<size_t> row = RowAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || !row) return QWidget::mousePressEvent(event);
  event->accept();
  emit RowClicked(*row);
}

void PageMapLegend::mouseMoveEvent(QMouseEvent* event) {
  // A hand over the entries says they can be clicked.
  setCursor(RowAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QWidget::mouseMoveEvent(event);
}

void PageMapLegend::paintEvent(QPaintEvent*) {
  if (table_ == nullptr) return;
  QPainter painter(this);
  painter.setFont(font());
  PaintMapLegend(painter, QPoint(kMapGridMargin, kMapGridMargin),
                 std::max(1, width() - 2 * kMapGridMargin), *table_, highlighted_);
}

// --- the view -----------------------------------------------------------------------------------

PageMapView::PageMapView(QWidget* parent)
    : QWidget(parent),
      grid_(new PageMapGrid(this)),
      legend_(new PageMapLegend(this)),
      scale_(new QLabel(this)),
      zoom_out_(new QToolButton(this)),
      zoom_in_(new QToolButton(this)),
      fit_(new QToolButton(this)) {
  setWindowTitle(tr("Page map"));
  grid_->setObjectName(QStringLiteral("MapGrid"));
  legend_->setObjectName(QStringLiteral("MapLegend"));
  scale_->setObjectName(QStringLiteral("MapScale"));
  scale_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  struct Command {
    QToolButton* button;
    const char* name;
    QString text;
    QString hint;
    QList<QKeySequence> keys;
    std::function<void()> run;
  };
  const Command kCommands[] = {
      {zoom_out_,
       "ZoomOutBtn",
       QStringLiteral("\u2212"),
       tr("Smaller cells (Ctrl+-)"),
       {QKeySequence::ZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Minus)},
       [this] { grid_->ZoomOut(); }},
      {zoom_in_,
       "ZoomInBtn",
       QStringLiteral("+"),
       tr("Larger cells (Ctrl++)"),
       {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Plus),
        QKeySequence(Qt::CTRL | Qt::Key_Equal)},
       [this] { grid_->ZoomIn(); }},
      {fit_,
       "FitBtn",
       tr("Fit"),
       tr("Show the whole map (Ctrl+0)"),
       {QKeySequence(Qt::CTRL | Qt::Key_0)},
       [this] { grid_->Fit(); }},
  };
  for (const Command& c : kCommands) {
    auto* action = new QAction(c.text, this);
    action->setToolTip(c.hint);
    // The platform's zoom keys often are the ones given too; a key bound twice would be
    // ambiguous and do nothing.
    QList<QKeySequence> keys;
    for (const QKeySequence& key : c.keys) {
      if (!key.isEmpty() && !keys.contains(key)) keys.append(key);
    }
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    c.button->setObjectName(QString::fromLatin1(c.name));
    c.button->setDefaultAction(action);
    c.button->setFocusPolicy(Qt::NoFocus);
    c.button->setAutoRaise(true);
    connect(action, &QAction::triggered, this, c.run);
  }

  auto* top = new QHBoxLayout;
  top->setContentsMargins(kMapGridMargin, kMapGridMargin, kMapGridMargin, 0);
  top->addWidget(scale_, 1);
  top->addWidget(zoom_out_);
  top->addWidget(zoom_in_);
  top->addWidget(fit_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addLayout(top);
  column->addWidget(grid_, 1);
  column->addWidget(legend_);

  auto update_buttons = [this] {
    zoom_in_->setEnabled(grid_->cell_pixels() < kMapMaxCellPixels);
    zoom_out_->setEnabled(grid_->cell_pixels() > kMapMinCellPixels);
    fit_->setEnabled(!grid_->fitting());
  };
  connect(grid_, &PageMapGrid::ZoomChanged, this, update_buttons);
  connect(legend_, &PageMapLegend::RowClicked, this, [this](size_t row) {
    const std::optional<size_t> picked =
        highlighted_row() == row ? std::nullopt : std::optional<size_t>(row);
    SetHighlightedRow(picked);
    emit HighlightedRowPicked(picked);
  });
  update_buttons();
  resize(640, 480);
}

void PageMapView::SetMap(const PageMap* map, const StatisticsTable* table,
                         std::function<int32_t()> page_size) {
  map_ = map;
  page_size_ = std::move(page_size);
  legend_->SetTable(table);
  grid_->SetMap(map, table);
  legend_->Refresh();
  UpdateScaleLine();
}

void PageMapView::Refresh() {
  if (!isVisible()) return;
  grid_->Refresh();
  legend_->Refresh();
  UpdateScaleLine();
}

void PageMapView::Reset() {
  grid_->Fit();
  grid_->viewport()->update();
  legend_->Refresh();
  UpdateScaleLine();
}

void PageMapView::SetHighlightedRow(std::optional<size_t> row) {
  grid_->SetHighlightedRow(row);
  legend_->SetHighlightedRow(row);
}

QString PageMapView::ScaleText() const {
  if (map_ == nullptr || map_->cell_count() == 0) return {};
  return QString::fromStdString(MapScaleText(*map_, page_size_ ? page_size_() : 0));
}

void PageMapView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  legend_->Refresh();
  UpdateScaleLine();
}

void PageMapView::UpdateScaleLine() {
  const QString text = ScaleText();
  if (scale_->text() != text) scale_->setText(text);
}

}  // namespace pagelore
