/*
 * Fills a read-only table with the problems of a damage summary and puts its rows on the clipboard
 * as tab-separated text. SetDamage() turns the summary into cells and a heading and keeps no
 * reference to it. The Copy button and the copy key both lead to CopySelection(), which takes its
 * text from SelectionText(); that reads the cells back, so the copy matches what is shown.
 */
#include "view/damaged_pages_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace pagelore {

namespace {

// The order must match the header labels set in the constructor and the headings in
// SelectionText(); the last entry serves as the number of columns.
enum Column { kPageColumn, kTypeColumn, kReasonColumn, kTextColumn, kColumnCount };

}  // namespace

DamagedPagesDialog::DamagedPagesDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DamagedPagesDialog"));
  setWindowTitle(tr("Damaged pages"));
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  heading_->setWordWrap(true);
  layout->addWidget(heading_);

  table_ = new QTableWidget(0, kColumnCount, this);
  table_->setObjectName(QStringLiteral("DamagedPagesTable"));
  table_->setHorizontalHeaderLabels({tr("Page"), tr("Type"), tr("Reason"), tr("What was found")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* copy = buttons->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("CopyDamagedPages"));
  connect(copy, &QPushButton::clicked, this, &DamagedPagesDialog::CopySelection);
  // Close has the reject role, so it arrives as rejected().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Left to itself, the table would answer this key by copying the current cell alone.
  auto* shortcut = new QShortcut(QKeySequence::Copy, table_);
  connect(shortcut, &QShortcut::activated, this, &DamagedPagesDialog::CopySelection);
  resize(720, 420);
}

void DamagedPagesDialog::SetDamage(const DamageSummary& summary) {
  // Going down to no rows first drops the old selection, which would otherwise stay on the new
  // rows and narrow the next copy.
  table_->setRowCount(0);
  table_->setRowCount(static_cast<int>(summary.problems.size()));
  for (size_t i = 0; i < summary.problems.size(); ++i) {
    const Problem& p = summary.problems[i];
    const int row = static_cast<int>(i);
    auto* page = new QTableWidgetItem;
    page->setData(Qt::DisplayRole, static_cast<qulonglong>(p.page));
    table_->setItem(row, kPageColumn, page);
    auto* type = new QTableWidgetItem;
    type->setData(Qt::DisplayRole, static_cast<int>(p.type));
    table_->setItem(row, kTypeColumn, type);
    table_->setItem(row, kReasonColumn,
                    new QTableWidgetItem(QString::fromLatin1(ProblemCode(p.reason))));
    table_->setItem(row, kTextColumn, new QTableWidgetItem(QString::fromStdString(ProblemText(p))));
  }
  table_->resizeColumnsToContents();
  // Only the first line of the text report serves as the heading.
  QString heading = QString::fromStdString(RenderProblemsText(summary, "\n")).section('\n', 0, 0);
  // With 250 problems in total and 100 in the list, 150 are unlisted and the heading adds "the
  // first 100 listed". The subtraction is unsigned, so the total must not be below the number
  // listed.
  const uint64_t unlisted = summary.total - summary.problems.size();
  if (unlisted > 0) heading += tr(" (the first %1 listed)").arg(summary.problems.size());
  heading_->setText(heading);
}

QString DamagedPagesDialog::SelectionText() const {
  // The set puts the rows in table order, whatever order they were selected in.
  std::set<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    rows.insert(index.row());
  // An empty table still gives the heading line.
  if (rows.empty()) {
    for (int r = 0; r < table_->rowCount(); ++r) rows.insert(r);
  }
  QString text =
      tr("Page") + '\t' + tr("Type") + '\t' + tr("Reason") + '\t' + tr("What was found") + '\n';
  for (int r : rows) {
    QStringList cells;
    for (int c = 0; c < kColumnCount; ++c) {
      const QTableWidgetItem* item = table_->item(r, c);
      cells << (item != nullptr ? item->text() : QString());
    }
    text += cells.join('\t') + '\n';
  }
  return text;
}

void DamagedPagesDialog::CopySelection() const {
  QApplication::clipboard()->setText(SelectionText());
}

}  // namespace pagelore
