// "Where the space is": every page of the file under one owner (tables, the database's own
// structures, free pages, pages in use that nothing owns) and the contradictions found, as a
// small tree under the Tables window's list.
#ifndef PAGELORE_VIEW_SPACE_VIEW_H_
#define PAGELORE_VIEW_SPACE_VIEW_H_

#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace pagelore {

class TableCensus;

class SpaceView : public QWidget {
  Q_OBJECT

 public:
  explicit SpaceView(QWidget* parent = nullptr);

  // Shows the accounting of `census` (after its End); nullptr or an unsupported file clears it.
  void SetAccounting(const TableCensus* census);

  QTreeWidget* tree() const { return tree_; }

 signals:
  // The line of the pages in use that nothing owns was picked (true), or another line (false).
  void UnownedPicked(bool picked);

 private:
  QTreeWidget* tree_;
  QTreeWidgetItem* unowned_ = nullptr;
};

}  // namespace pagelore

#endif  // PAGELORE_VIEW_SPACE_VIEW_H_
