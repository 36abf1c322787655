// The "Database" window: the header page of the file the main window shows, as labelled fields
// in groups (file, transactions, attributes, variable header data) under the verdict, with the
// whole report copyable as text.
#ifndef PAGELORE_VIEW_DATABASE_VIEW_H_
#define PAGELORE_VIEW_DATABASE_VIEW_H_

#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "census/header_fields.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pagelore {

class DatabaseView : public QWidget {
  Q_OBJECT

 public:
  explicit DatabaseView(QWidget* parent = nullptr);

  // Shows the header of `path` (as the user named it). With no header, `error` says why it
  // could not be read; the fields are cleared so that no other file's figures remain.
  void SetHeader(const QString& path, const std::optional<HeaderFields>& header,
                 const QString& error);
  // Nothing to show: no file was opened yet.
  void Clear();

  // The report as text, as Copy puts it on the clipboard; empty when no header is shown.
  QString ReportText() const { return report_text_; }

 public slots:
  void CopyReport();

 private:
  void ClearGroups();

  QLabel* file_label_;
  QLabel* verdict_label_;
  QWidget* groups_;  // one group box per HeaderGroup, rebuilt for each header
  QVBoxLayout* groups_layout_;
  QPushButton* copy_button_;
  QString report_text_;
};

}  // namespace pagelore

#endif  // PAGELORE_VIEW_DATABASE_VIEW_H_
