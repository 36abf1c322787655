/*
 * Shows a database header as a verdict and groups of labelled lines, and keeps the same report as
 * text for copying. The view is either cleared, showing an error, or showing a header; Clear() and
 * SetHeader() are the two ways between these states. Both begin by removing the old groups, and
 * both set the labels, the report text and the Copy button together, so that the button is enabled
 * only while a header is shown.
 */
#include "view/database_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "stats/header_report.h"

namespace pagelore {

namespace {

QString GroupTitle(HeaderGroup group) {
  switch (group) {
    case HeaderGroup::kFile:
      return QObject::tr("File");
    case HeaderGroup::kTransactions:
      return QObject::tr("Transactions");
    case HeaderGroup::kAttributes:
      return QObject::tr("Attributes");
    case HeaderGroup::kVariableData:
      return QObject::tr("Variable header data");
  }
  // Reached only by a value outside the enumeration.
  return {};
}

QLabel* SelectableLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // By default a QLabel guesses whether its text is rich text; plain text shows angle brackets as
  // they are.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

DatabaseView::DatabaseView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DatabaseForm"));
  auto* layout = new QVBoxLayout(this);

  file_label_ = SelectableLabel(QString(), this);
  file_label_->setObjectName(QStringLiteral("DatabaseFileLabel"));
  file_label_->setWordWrap(true);
  QFont bold = file_label_->font();
  bold.setBold(true);
  file_label_->setFont(bold);
  layout->addWidget(file_label_);

  verdict_label_ = SelectableLabel(QString(), this);
  verdict_label_->setObjectName(QStringLiteral("VerdictLabel"));
  verdict_label_->setWordWrap(true);
  verdict_label_->setFrameShape(QFrame::StyledPanel);
  verdict_label_->setMargin(6);
  layout->addWidget(verdict_label_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  groups_ = new QWidget(scroll);
  // The layout has to be in place before setWidget(), or the scroll area would not show the
  // contents.
  groups_layout_ = new QVBoxLayout(groups_);
  scroll->setWidget(groups_);
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  copy_button_ = new QPushButton(tr("&Copy"), this);
  copy_button_->setObjectName(QStringLiteral("CopyReportButton"));
  copy_button_->setToolTip(tr("Copy the whole report as text"));
  connect(copy_button_, &QPushButton::clicked, this, &DatabaseView::CopyReport);
  buttons->addWidget(copy_button_);
  layout->addLayout(buttons);

  resize(520, 640);
  // Comes last because it uses the labels, the layout and the button made above.
  Clear();
}

// Deleting a layout item leaves its widget alive, so both are deleted; a group box takes its form
// and labels with it. The stretch at the end has no widget, and deleting null does nothing.
void DatabaseView::ClearGroups() {
  while (QLayoutItem* item = groups_layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

void DatabaseView::Clear() {
  ClearGroups();
  file_label_->setText(tr("No database opened yet."));
  verdict_label_->clear();
  // Hidden and not just emptied, since its frame would still be drawn.
  verdict_label_->setVisible(false);
  report_text_.clear();
  copy_button_->setEnabled(false);
  setWindowTitle(tr("Database"));
}

void DatabaseView::SetHeader(const QString& path, const std::optional<HeaderFields>& header,
                             const QString& error) {
  ClearGroups();
  setWindowTitle(tr("Database - %1").arg(path));
  file_label_->setText(path);
  if (!header) {
    // The error takes the verdict's place, and the path stays above it to show which file it
    // concerns.
    verdict_label_->setText(error);
    verdict_label_->setVisible(true);
    report_text_.clear();
    copy_button_->setEnabled(false);
    return;
  }
  QString verdict;
  for (const std::string& sentence : Verdict(*header)) {
    // The break goes before every sentence but the first, so two sentences give two lines and no
    // empty one.
    verdict += (verdict.isEmpty() ? "" : "\n") + QString::fromStdString(sentence);
  }
  verdict_label_->setText(verdict);
  verdict_label_->setVisible(true);

  const std::vector<HeaderLine> lines = HeaderLines(*header);
  // This list sets the order of the boxes; within a box the lines keep the order HeaderLines()
  // gave them. A group missing here would not be shown at all.
  for (HeaderGroup group : {HeaderGroup::kFile, HeaderGroup::kTransactions,
                            HeaderGroup::kAttributes, HeaderGroup::kVariableData}) {
    auto* box = new QGroupBox(GroupTitle(group), groups_);
    auto* form = new QFormLayout(box);
    for (const HeaderLine& line : lines) {
      if (line.group != group) continue;
      // Names in the header come from the server's file system: shown as they are, never as
      // markup.
      form->addRow(SelectableLabel(QString::fromStdString(line.label), box),
                   SelectableLabel(QString::fromStdString(line.value), box));
    }
    // A group without lines keeps its box, so its absence is stated and not left to be guessed.
    if (form->rowCount() == 0) form->addRow(SelectableLabel(tr("(none)"), box));
    groups_layout_->addWidget(box);
  }
  // Takes up the spare height so that the boxes stay together at the top.
  groups_layout_->addStretch(1);
  // Rendered now and stored, so a later copy gives the report of the header on screen.
  report_text_ =
      QString::fromStdString(RenderHeaderText(QFile::encodeName(path).toStdString(), *header));
  copy_button_->setEnabled(true);
}

void DatabaseView::CopyReport() {
  // The slot is public and can be called while the button is disabled; the clipboard then keeps
  // what it had.
  if (!report_text_.isEmpty()) QApplication::clipboard()->setText(report_text_);
}

}  // namespace pagelore
