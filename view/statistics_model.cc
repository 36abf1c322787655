/*
 * Maps the flat rows of a StatisticsTable onto a two-level tree: table row 0 is the single
 * top-level item and the other rows are its children. Each index carries its table row as internal
 * id, so data() goes straight from an index to the row without looking at the parent. IndexOfRow
 * does the mapping for index(), parent() and RowsChanged. No text is cached, so changed counts
 * need only an announcement to the views.
 */
#include "view/statistics_model.h"

#include <utility>

namespace pagelore {

namespace {

// Internal id of an index: the row's position in the table (0 is the total row).
constexpr quintptr kTotalRowId = 0;
constexpr int kChildCount = static_cast<int>(kRowCount) - 1;

Qt::Alignment ColumnAlignment(int column) {
  return (column == kPagesColumn ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
}

}  // namespace

QString RowToolTip(int32_t kind) {
  // The hint window breaks lines at '\n' only, and QToolTip does not wrap plain text.
  QString hint = QString::fromLocal8Bit(WrappedRowHint(kind));
  hint.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return hint;
}

StatisticsModel::StatisticsModel(StatisticsTable* table, std::function<int32_t()> page_size,
                                 QObject* parent)
    : QAbstractItemModel(parent), table_(table), page_size_(std::move(page_size)) {}

// An unchanged separator returns early, which spares the views a needless repaint of every cell.
void StatisticsModel::SetDecimalSeparator(char separator) {
  if (separator == decimal_separator_) return;
  decimal_separator_ = separator;
  RowsChanged();
}

// Two signals are needed because the cells of one dataChanged range must share a parent: the total
// row sits at the top level, the rest beneath it.
void StatisticsModel::RowsChanged() {
  const QModelIndex total = IndexOfRow(0, 0);
  emit dataChanged(total, IndexOfRow(0, kColumns - 1));
  emit dataChanged(IndexOfRow(1, 0), IndexOfRow(kRowCount - 1, kColumns - 1));
}

// Reads the id as is, so the index must come from this model.
int StatisticsModel::TableRow(const QModelIndex& index) {
  return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

// Children are numbered from 0 below the total, one less than their table row: table row 5 becomes
// model row 4 with id 5. A row or column out of range gives an invalid index.
QModelIndex StatisticsModel::IndexOfRow(size_t table_row, int column) const {
  if (table_row >= kRowCount || column < 0 || column >= kColumns) return {};
  if (table_row == 0) return createIndex(0, column, kTotalRowId);
  return createIndex(static_cast<int>(table_row) - 1, column, static_cast<quintptr>(table_row));
}

// hasIndex checks against rowCount and columnCount, so a negative row is turned away before the
// cast to size_t. Model row 4 under the total leads back to table row 5.
QModelIndex StatisticsModel::index(int row, int column, const QModelIndex& parent) const {
  if (!hasIndex(row, column, parent)) return {};
  if (!parent.isValid()) return IndexOfRow(0, column);
  return IndexOfRow(static_cast<size_t>(row) + 1, column);
}

// Validity is tested first because an invalid index also has id 0, the id of the total row. The
// parent is given in column 0, the one column for which rowCount reports children.
QModelIndex StatisticsModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kTotalRowId) return {};
  return IndexOfRow(0, 0);
}

int StatisticsModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  // Only the total row's first column has children, as Qt's tree views expect.
  if (parent.internalId() == kTotalRowId && parent.column() == 0) return kChildCount;
  return 0;
}

int StatisticsModel::columnCount(const QModelIndex&) const {
  return kColumns;
}

// An invalid index arrives here as row -1 and yields an empty value.
QVariant StatisticsModel::data(const QModelIndex& index, int role) const {
  const int row = TableRow(index);
  if (row < 0 || row >= static_cast<int>(kRowCount)) return {};
  const TPageStat& stat = table_->row(static_cast<size_t>(row));
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromLocal8Bit(CellText(*table_, static_cast<size_t>(row), index.column(),
                                             PageSize(), decimal_separator_));
    case Qt::ToolTipRole: {
      const QString hint = RowToolTip(stat.Kind);
      // An empty QVariant, unlike an empty string, tells the view that the cell has no tooltip.
      return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    case Qt::TextAlignmentRole:
      return static_cast<int>(ColumnAlignment(index.column()));
    case kKindRole:
      return stat.Kind;
    case kCountRole:
      return stat.Count;
    // The same figure for every row: the delegate divides by it when it sizes the percent bar.
    case kTotalCountRole:
      return table_->TotalRow().Count;
    default:
      return {};
  }
}

QVariant StatisticsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(ColumnCaption(section));
  if (role == Qt::TextAlignmentRole) return static_cast<int>(ColumnAlignment(section));
  return {};
}

// Items can be selected, which copying rows relies on, but not edited; counts change only through
// the table itself.
Qt::ItemFlags StatisticsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace pagelore
