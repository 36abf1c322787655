// The clipboard object of a copy of the table: four formats, each rendered only when a program
// asks for it, from the state its source gives (the window's snapshot taken at Copy).
#ifndef PAGELORE_VIEW_TABLE_MIME_DATA_H_
#define PAGELORE_VIEW_TABLE_MIME_DATA_H_

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stats/machine_output.h"
#include "stats/statistics_table.h"

namespace pagelore {

// The formats, in the order they are offered.
inline constexpr char kTreeStreamMimeType[] = "application/x-pagelore-tree";
inline constexpr char kRtfMimeType[] = "text/rtf";
inline constexpr char kCsvMimeType[] = "text/csv";
inline constexpr char kPlainTextMimeType[] = "text/plain";
// Offered after the four above when the state names the scan the rows were counted by.
inline constexpr char kJsonMimeType[] = "application/json";

// What a copy is rendered from, asked of the source for every rendering.
struct TableRenderState {
  const StatisticsTable* table = nullptr;
  std::vector<int> column_order;   // column indices in display order
  std::vector<int> column_widths;  // pixels, by column index (RTF cell widths)
  int32_t page_size = 0;           // bytes, for the megabyte column
  char decimal_separator = '.';
  std::string list_separator = ",";  // the CSV separator
  // The scan the rows were counted by, for the JSON report; its rows are taken from `table`
  // when it is rendered. None before the first scan, and then no JSON is offered.
  std::optional<ScanReport> scan;
  // The table rows (0 to 12, in table order) copied; empty for the whole table. Only a whole
  // table is offered as the tree stream and the JSON report.
  std::vector<size_t> rows;
};

// An RTF document holding one table: the header line and the rows (`state.rows`, or all 13),
// cells in display order, figures right-aligned, child rows' names indented by their level;
// below it, for a table the scan did not finish, a line saying so (ScanStatusText).
std::string RenderTableRtf(const TableRenderState& state);

// Our own stream of the rows: a magic number, a version, the page size, then level, kind and
// count of each row in table order (QDataStream, big-endian).
QByteArray WriteTreeStream(const StatisticsTable& table, int32_t page_size);

struct TreeStreamContents {
  std::array<TPageStat, kRowCount> rows;
  int32_t page_size = 0;  // bytes, of the database the rows were counted from
};
// Reads a stream written by WriteTreeStream. Returns nothing when the bytes are not such a
// stream, are cut short or carry anything extra, or their rows are not this table's rows in
// this table's order, or a count is negative.
std::optional<TreeStreamContents> ReadTreeStream(const QByteArray& bytes);

class TableMimeData : public QMimeData {
  Q_OBJECT

 public:
  // Gives the state to render from, or nothing once the rows are gone.
  using StateSource = std::function<std::optional<TableRenderState>()>;

  explicit TableMimeData(StateSource source);

  QStringList formats() const override;
  bool hasFormat(const QString& mime_type) const override;

  // The bytes of one format, rendered now; empty for a format not offered or rows gone.
  // "text/plain" and "text/csv" are 8-bit text with CR LF lines and no terminating NUL.
  QByteArray Render(const QString& mime_type) const;
  // How many renderings were made, for checking that nothing is rendered ahead of a request.
  int render_count() const { return render_count_; }

 protected:
  QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

 private:
  StateSource source_;
  mutable int render_count_ = 0;
};

}  // namespace pagelore

#endif  // PAGELORE_VIEW_TABLE_MIME_DATA_H_
