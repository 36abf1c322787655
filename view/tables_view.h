// The Tables window: every table of the file largest first with its indexes beneath, sortable
// by any column, every figure in the hover text, Copy as text and CSV.
#ifndef PAGELORE_VIEW_TABLES_VIEW_H_
#define PAGELORE_VIEW_TABLES_VIEW_H_

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QCloseEvent;
class QMimeData;
class QStandardItemModel;
class QTreeView;
class QLabel;

namespace pagelore {

class SpaceView;
class TableCensus;
class TableTally;
struct RestoreEstimate;

class TablesView : public QWidget {
  Q_OBJECT

 public:
  // Columns, in order.
  enum Column { kName, kPages, kMegabytes, kPercent, kDataPages, kFill, kRecords, kColumnCount };
  // The role holding a cell's value for sorting (numbers as numbers).
  static constexpr int kSortRole = Qt::UserRole + 1;
  // The role of the % cell holding its bar's parts: a list of (page kind, pages) pairs, in
  // drawing order, each drawn in the page map's colour of its kind.
  static constexpr int kBarRole = Qt::UserRole + 2;
  // The relation id of a row, and an index row's index id, on its name cell.
  static constexpr int kRelationRole = Qt::UserRole + 3;
  static constexpr int kIndexRole = Qt::UserRole + 4;

  explicit TablesView(QWidget* parent = nullptr);

  // Shows the tables of `census` (after its End), for the file `path`; nullptr clears the
  // window, with `reason` in its status line.
  void SetTables(const TableCensus* census, const QString& path, const QString& reason = {});
  // Shows the pages per table and index counted so far by a scan of `path` still reading:
  // rows are kept and updated in place (names come with SetTables at the end).
  void ShowTally(const TableTally& tally, const QString& path);
  // Shows (and copies) the size the file would have after a backup and restore, below the tree;
  // SetTables clears it.
  void SetRestoreEstimate(const RestoreEstimate& estimate);

  QString restore_estimate() const;

  QTreeView* tree() const { return tree_; }
  QStandardItemModel* model() const { return model_; }
  SpaceView* space() const { return space_; }
  QString status() const;
  // The status line alone, rows kept: the progress of a read that fills the window later.
  void SetStatus(const QString& text);
  // What Copy puts on the clipboard: the text report (text/plain) and the CSV lines (text/csv).
  QMimeData* CopyData() const;

 public slots:
  void Copy();

 signals:
  // The pages to mark on the page map: those of the table or index picked in the list, or the
  // pages in use that nothing owns, picked in the space section (empty: nothing to mark).
  void PagesPicked(const std::vector<uint32_t>& pages);
  // The user closed the window: whatever was reading for it can stop.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QTreeView* tree_;
  QStandardItemModel* model_;
  QLabel* status_;
  QLabel* estimate_;
  SpaceView* space_;  // where the space is, under the list
  const TableCensus* census_ = nullptr;
  QString text_;
  QString csv_;
  bool showing_tally_ = false;
};

}  // namespace pagelore

#endif  // PAGELORE_VIEW_TABLES_VIEW_H_
