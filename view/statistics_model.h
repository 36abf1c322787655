// The item model over the thirteen rows of a StatisticsTable: a total row at the top level and
// its twelve children, four columns. Every text is computed from the rows when it is asked for,
// so a view shows the counts of the moment it paints.
#ifndef PAGELORE_VIEW_STATISTICS_MODEL_H_
#define PAGELORE_VIEW_STATISTICS_MODEL_H_

#include <QAbstractItemModel>
#include <cstdint>
#include <functional>

#include "stats/statistics_table.h"

namespace pagelore {

class StatisticsModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  // Extra data roles, for painting without a second look at the table.
  enum Role : int {
    kKindRole = Qt::UserRole + 1,  // the row's PageKind (int)
    kCountRole,                    // the row's Count (int)
    kTotalCountRole,               // the total row's Count (int)
  };

  // `table` must outlive the model. `page_size` is asked at every megabyte text (bytes; an
  // empty function counts as 0).
  StatisticsModel(StatisticsTable* table, std::function<int32_t()> page_size,
                  QObject* parent = nullptr);

  const StatisticsTable& table() const { return *table_; }
  StatisticsTable& table() { return *table_; }
  int32_t PageSize() const { return page_size_ ? page_size_() : 0; }

  char decimal_separator() const { return decimal_separator_; }
  // Changes the megabyte texts, so every cell is announced as changed.
  void SetDecimalSeparator(char separator);

  // Announces every cell as changed: call after the counts changed behind the model's back
  // (a paste); the scan does without it, since its views repaint at its ticks anyway.
  void RowsChanged();

  // The table row (0 to 12) of an index, or -1 for an invalid one.
  static int TableRow(const QModelIndex& index);
  // The index of a table row and column.
  QModelIndex IndexOfRow(size_t table_row, int column) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  StatisticsTable* table_;
  std::function<int32_t()> page_size_;
  char decimal_separator_ = '.';
};

// The hint as Qt shows it: one line per CR LF of the wrapped hint, nothing wrapped further.
QString RowToolTip(int32_t kind);

}  // namespace pagelore

#endif  // PAGELORE_VIEW_STATISTICS_MODEL_H_
