// The Tables window: every table of the file largest first with its indexes beneath, sortable
// by any column, every figure in the hover text, Copy as text and CSV.
#ifndef PAGELORE_VIEW_TABLES_VIEW_H_
#define PAGELORE_VIEW_TABLES_VIEW_H_

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QMimeData;
class QStandardItemModel;
class QTreeView;
class QLabel;

namespace pagelore {

class SpaceView;
class TableCensus;

class TablesView : public QWidget {
  Q_OBJECT

 public:
  // Columns, in order.
  enum Column { kName, kPages, kMegabytes, kPercent, kDataPages, kFill, kColumnCount };
  // The role holding a cell's value for sorting (numbers as numbers).
  static constexpr int kSortRole = Qt::UserRole + 1;
  // The relation id of a row, and an index row's index id, on its name cell.
  static constexpr int kRelationRole = Qt::UserRole + 2;
  static constexpr int kIndexRole = Qt::UserRole + 3;

  explicit TablesView(QWidget* parent = nullptr);

  // Shows the tables of `census` (after its End), for the file `path`; nullptr clears the
  // window, with `reason` in its status line.
  void SetTables(const TableCensus* census, const QString& path, const QString& reason = {});

  QTreeView* tree() const { return tree_; }
  QStandardItemModel* model() const { return model_; }
  QString status() const;
  // What Copy puts on the clipboard: the text report (text/plain) and the CSV lines (text/csv).
  QMimeData* CopyData() const;

 public slots:
  void Copy();

 signals:
  // The pages to mark on the page map: those of the table or index picked in the list, or the
  // pages in use that nothing owns, picked in the space section (empty: nothing to mark).
  void PagesPicked(const std::vector<uint32_t>& pages);

 private:
  QTreeView* tree_;
  QStandardItemModel* model_;
  QLabel* status_;
  SpaceView* space_;  // where the space is, under the list
  const TableCensus* census_ = nullptr;
  QString text_;
  QString csv_;
};

}  // namespace pagelore

#endif  // PAGELORE_VIEW_TABLES_VIEW_H_
