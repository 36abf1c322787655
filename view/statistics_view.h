// The statistics tree view: the thirteen rows as a two-level tree grid with the count cell of
// the bad row in red, coloured percentage bars, hints, repaints held back while updates are
// pending, and copies of the whole table or of the selected rows.
#ifndef PAGELORE_VIEW_STATISTICS_VIEW_H_
#define PAGELORE_VIEW_STATISTICS_VIEW_H_

#include <QRect>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "stats/statistics_table.h"
#include "view/statistics_model.h"
#include "view/table_mime_data.h"

class QMimeData;

namespace pagelore {

// Settings of the view.
inline constexpr int kHeaderHeight = 17;                                   // pixels
inline constexpr int kIndentPerLevel = 18;                                 // pixels
inline constexpr int kInitialColumnWidths[kColumns] = {204, 70, 100, 80};  // pixels
// Beside the indent, the main column keeps a margin and a text margin on each side.
inline constexpr int kPagesColumnMargin = 4;
inline constexpr int kPagesColumnTextMargin = 4;

// The bar of the "%" cell `cell` for a row counting `count` pages of `total`: it grows from the
// cell's right edge by round(W x P / 100) pixels, one pixel short of the cell at top and
// bottom, and never leaves the cell. Empty when P is 0.
QRect PercentBarRect(const QRect& cell, int32_t count, int32_t total);

// Paints, before the text of a cell: the bad row's count cell in red once it counted a page,
// and the bar of the "%" column in its row's colour. Columns "Pages" and "mb" get nothing.
class StatisticsDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // What paint() lays under the text: the cell `rect` of `index`.
  static void PaintBeforeCell(QPainter* painter, const QRect& rect, const QModelIndex& index);
};

class StatisticsTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit StatisticsTreeView(QWidget* parent = nullptr);
  ~StatisticsTreeView() override;

  // Shows the rows of `table` (which must outlive the view): the total row and its twelve
  // children, expanded, the "Pages" column as wide as its widest name needs. `page_size`
  // gives the header's page size (bytes) whenever a megabyte figure is shown or copied.
  // Calling it again replaces the rows and withdraws a copy still on the clipboard.
  void BuildStatisticsTree(StatisticsTable* table, std::function<int32_t()> page_size);
  StatisticsModel* statistics_model() const { return model_; }

  // A nesting counter: while it is above zero the rows are not repainted; the call that
  // brings it back to zero schedules one repaint of the whole tree. An EndUpdate without a
  // BeginUpdate does nothing. A repaint costs a millisecond or more: a scan's host should not
  // end updates at every tick of a fast scan.
  void BeginUpdate();
  void EndUpdate();
  int update_count() const { return update_count_; }
  // Repaints the rows at once, unless an update is pending.
  void RepaintNow();

  // Selects all 13 rows, puts a TableMimeData on the clipboard and clears the selection.
  // Does nothing before BuildStatisticsTree.
  void CopyWholeTable();
  // Puts the selected rows (the header line and those rows, in table order) on the clipboard;
  // does nothing when no row is selected.
  void CopySelectedRows();
  // Table rows (0 to 12) of the selection, in table order.
  std::vector<size_t> SelectedRows() const;
  // The clipboard object of a copy, without the clipboard: a snapshot of this view's rows,
  // column order, separators and scan report as they are now, each format rendered from it
  // only when asked for. `rows` limits it to those table rows (all when empty). Renders
  // nothing when made before BuildStatisticsTree.
  std::unique_ptr<TableMimeData> CreateTableMimeData(std::span<const size_t> rows = {}) const;
  // The state a copy renders from now, or nothing before BuildStatisticsTree.
  std::optional<TableRenderState> RenderState() const;
  // Gives the report of the scan the rows show (its rows are ignored), for the JSON format of
  // a copy; nothing before the first scan.
  using ScanReportSource = std::function<std::optional<ScanReport>()>;
  void SetScanReportSource(ScanReportSource source) { scan_report_source_ = std::move(source); }

  // Puts the counts of a copied tree stream back into the rows. Returns false, changing
  // nothing, when `data` holds no valid tree stream.
  bool PasteTree(const QMimeData* data);

  // Column indices in their current display order.
  std::vector<int> ColumnDisplayOrder() const;
  // The width the "Pages" column needs for its widest name in the view's font.
  int PagesColumnWidth() const;

  // The separators of megabyte figures and CSV copies. They are read from the view's locale
  // at construction and whenever the locale changes (QEvent::LocaleChange); SetSeparators
  // overrides them until then. A decimal separator beyond ASCII becomes "."; a list
  // separator other than one character becomes ",".
  void ReadLocaleSeparators();
  void SetSeparators(QChar decimal, const QString& list);
  char decimal_separator() const { return decimal_separator_; }
  const std::string& list_separator() const { return list_separator_; }

 protected:
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  StatisticsModel* model_ = nullptr;
  int update_count_ = 0;
  char decimal_separator_ = '.';
  std::string list_separator_ = ",";
  ScanReportSource scan_report_source_;
};

}  // namespace pagelore

#endif  // PAGELORE_VIEW_STATISTICS_VIEW_H_
