// The damaged pages of the last scan as a list: page, type, reason; copyable as text.
#ifndef PAGELORE_VIEW_DAMAGED_PAGES_DIALOG_H_
#define PAGELORE_VIEW_DAMAGED_PAGES_DIALOG_H_

#include <QDialog>

#include "stats/damage_report.h"

class QLabel;
class QTableWidget;

namespace pagelore {

class DamagedPagesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DamagedPagesDialog(QWidget* parent = nullptr);

  // Shows `summary` (the list replaced whole).
  void SetDamage(const DamageSummary& summary);
  // The selected rows (all when none is selected) as tab-separated lines with a heading.
  QString SelectionText() const;
  QTableWidget* table() const { return table_; }

 public slots:
  void CopySelection() const;

 private:
  QLabel* heading_ = nullptr;
  QTableWidget* table_ = nullptr;
};

}  // namespace pagelore

#endif  // PAGELORE_VIEW_DAMAGED_PAGES_DIALOG_H_
