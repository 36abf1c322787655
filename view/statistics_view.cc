#include "view/statistics_view.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace pagelore {

namespace {

// A header whose height is fixed, whatever its font asks for: QTreeView lays the header out
// by its size hint, so a fixed widget height alone would leave a gap.
class FixedHeightHeader : public QHeaderView {
 public:
  FixedHeightHeader(int height, QWidget* parent)
      : QHeaderView(Qt::Horizontal, parent), height_(height) {}

  QSize sizeHint() const override {
    QSize hint = QHeaderView::sizeHint();
    hint.setHeight(height_);
    return hint;
  }

 private:
  int height_;
};

}  // namespace

QRect PercentBarRect(const QRect& cell, int32_t count, int32_t total) {
  // Edges as the cell's [left, right) and [top, bottom) in pixels.
  const int32_t left = cell.x();
  const int32_t right = cell.x() + cell.width();
  const int32_t top = cell.y() + 1;
  const int32_t bottom = cell.y() + cell.height() - 1;
  const int32_t bar_left = PercentBarLeft(count, total, left, right);
  if (bar_left >= right || bottom <= top) return {};
  // A count above the total would reach into the next cell.
  return QRect(bar_left, top, right - bar_left, bottom - top) & cell;
}

void StatisticsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  PaintBeforeCell(painter, option.rect, index);
  QStyledItemDelegate::paint(painter, option, index);
}

void StatisticsDelegate::PaintBeforeCell(QPainter* painter, const QRect& rect,
                                         const QModelIndex& index) {
  const int32_t kind = index.data(StatisticsModel::kKindRole).toInt();
  const int32_t count = index.data(StatisticsModel::kCountRole).toInt();
  switch (index.column()) {
    case kCountColumn:
      if (kind == pkBad && count >= 1) painter->fillRect(rect, QColor(QRgb{kBadCellColor}));
      break;
    case kPercentColumn: {
      const int32_t total = index.data(StatisticsModel::kTotalCountRole).toInt();
      const QRect bar = PercentBarRect(rect, count, total);
      if (!bar.isEmpty()) painter->fillRect(bar, QColor(QRgb{BarColor(kind)}));
      break;
    }
    default:
      break;
  }
}

StatisticsTreeView::StatisticsTreeView(QWidget* parent) : QTreeView(parent) {
  auto* header = new FixedHeightHeader(kHeaderHeight, this);
  setHeader(header);
  header->setVisible(true);
  header->setSectionsMovable(true);
  // The tree lives in "Pages", which a tree view otherwise keeps in front.
  header->setFirstSectionMovable(true);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  setItemDelegate(new StatisticsDelegate(this));
  setIndentation(kIndentPerLevel);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  ReadLocaleSeparators();
}

StatisticsTreeView::~StatisticsTreeView() = default;

void StatisticsTreeView::BuildStatisticsTree(StatisticsTable* table,
                                             std::function<int32_t()> page_size) {
  BeginUpdate();
  StatisticsModel* old_model = model_;
  QItemSelectionModel* old_selection = selectionModel();
  model_ = new StatisticsModel(table, std::move(page_size), this);
  model_->SetDecimalSeparator(decimal_separator_);
  setModel(model_);
  // setModel leaves the previous model and selection model to their owner: us.
  delete old_selection;
  delete old_model;

  expandAll();
  for (int column = 0; column < kColumns; ++column) {
    setColumnWidth(column, kInitialColumnWidths[column]);
  }
  setColumnWidth(kPagesColumn, PagesColumnWidth());
  EndUpdate();
  RepaintNow();
}

void StatisticsTreeView::BeginUpdate() {
  // Disabled updates keep the rows as last painted, where ignoring paint events would blank
  // them.
  if (update_count_++ == 0) viewport()->setUpdatesEnabled(false);
}

void StatisticsTreeView::EndUpdate() {
  if (update_count_ == 0 || --update_count_ > 0) return;
  viewport()->setUpdatesEnabled(true);
  viewport()->update();
}

void StatisticsTreeView::RepaintNow() {
  if (update_count_ == 0) viewport()->repaint();
}

void StatisticsTreeView::CopyWholeTable() {
  if (model_ == nullptr) return;
  // Every row, the children of a collapsed total row included.
  QItemSelection all;
  all.select(model_->IndexOfRow(0, 0), model_->IndexOfRow(0, kColumns - 1));
  all.select(model_->IndexOfRow(1, 0), model_->IndexOfRow(kRowCount - 1, kColumns - 1));
  selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
  // The clipboard owns the object from here on and deletes it when it is replaced.
  QGuiApplication::clipboard()->setMimeData(CreateTableMimeData().release());
  clearSelection();
}

std::vector<size_t> StatisticsTreeView::SelectedRows() const {
  std::vector<size_t> rows;
  if (model_ == nullptr) return rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) {
    const int row = StatisticsModel::TableRow(index);
    if (row >= 0) rows.push_back(static_cast<size_t>(row));
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void StatisticsTreeView::CopySelectedRows() {
  const std::vector<size_t> rows = SelectedRows();
  if (rows.empty()) return;
  QGuiApplication::clipboard()->setMimeData(CreateTableMimeData(rows).release());
}

std::unique_ptr<TableMimeData> StatisticsTreeView::CreateTableMimeData(
    std::span<const size_t> rows) const {
  // A snapshot: the rows, columns, separators and report of this moment, so that a paste after
  // the next scan (or during this one) gives the table as it was when Copy was pressed. Each
  // format is still rendered only when a program asks for it.
  struct Snapshot {
    StatisticsTable table;
    std::optional<TableRenderState> state;
  };
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->state = RenderState();
  if (snapshot->state) {
    TableRenderState& state = *snapshot->state;
    snapshot->table = *state.table;
    state.table = &snapshot->table;
    state.rows.assign(rows.begin(), rows.end());
    if (state.scan) SetReportRows(*state.scan, snapshot->table, state.page_size);
  }
  return std::make_unique<TableMimeData>(
      [snapshot]() -> std::optional<TableRenderState> { return snapshot->state; });
}

std::optional<TableRenderState> StatisticsTreeView::RenderState() const {
  if (model_ == nullptr) return std::nullopt;
  TableRenderState state;
  state.table = &model_->table();
  state.column_order = ColumnDisplayOrder();
  for (int column = 0; column < kColumns; ++column) {
    state.column_widths.push_back(columnWidth(column));
  }
  state.page_size = model_->PageSize();
  state.decimal_separator = decimal_separator_;
  state.list_separator = list_separator_;
  if (scan_report_source_) state.scan = scan_report_source_();
  return state;
}

bool StatisticsTreeView::PasteTree(const QMimeData* data) {
  if (model_ == nullptr || data == nullptr ||
      !data->hasFormat(QLatin1String(kTreeStreamMimeType))) {
    return false;
  }
  const std::optional<TreeStreamContents> contents =
      ReadTreeStream(data->data(QLatin1String(kTreeStreamMimeType)));
  if (!contents) return false;
  StatisticsTable& table = model_->table();
  for (size_t row = 0; row < kRowCount; ++row) table.row(row).Count = contents->rows[row].Count;
  model_->RowsChanged();
  return true;
}

std::vector<int> StatisticsTreeView::ColumnDisplayOrder() const {
  const QHeaderView* h = header();
  if (h->count() != kColumns) return {kInitialColumnOrder.begin(), kInitialColumnOrder.end()};
  std::vector<int> order;
  for (int visual = 0; visual < kColumns; ++visual) order.push_back(h->logicalIndex(visual));
  return order;
}

int StatisticsTreeView::PagesColumnWidth() const {
  const QFontMetrics metrics = fontMetrics();
  const StatisticsTable shape;  // names depend on the rows' kinds alone
  int widest = 0;
  for (size_t row = 0; row < kRowCount; ++row) {
    const QString name = QString::fromLocal8Bit(RowName(shape.row(row).Kind));
    const int width = (StatisticsTable::Level(row) + 1) * kIndentPerLevel + kPagesColumnMargin +
                      2 * kPagesColumnTextMargin + metrics.horizontalAdvance(name);
    widest = std::max(widest, width);
  }
  return widest;
}

void StatisticsTreeView::ReadLocaleSeparators() {
  const QString point = locale().decimalPoint();
  const QChar decimal = point.size() == 1 ? point.front() : QChar(u'.');
  // No list separator setting exists here: CSV takes ";" where the decimal point is a comma.
  SetSeparators(decimal, decimal == u',' ? QStringLiteral(";") : QStringLiteral(","));
}

void StatisticsTreeView::SetSeparators(QChar decimal, const QString& list) {
  // Figures are 8-bit text: only an ASCII separator is one byte everywhere.
  decimal_separator_ = decimal.unicode() > 0x20 && decimal.unicode() < 0x7F
                           ? static_cast<char>(decimal.unicode())
                           : '.';
  list_separator_ = CsvSeparator(list.toLocal8Bit().toStdString());
  if (model_ != nullptr) model_->SetDecimalSeparator(decimal_separator_);
}

void StatisticsTreeView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) ReadLocaleSeparators();
  QTreeView::changeEvent(event);
}

void StatisticsTreeView::keyPressEvent(QKeyEvent* event) {
  // The rows the user picked, or the whole table as from the Copy command when none are.
  if (event->matches(QKeySequence::Copy)) {
    if (SelectedRows().empty()) {
      CopyWholeTable();
    } else {
      CopySelectedRows();
    }
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace pagelore
