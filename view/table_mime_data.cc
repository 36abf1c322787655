#include "view/table_mime_data.h"

#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <utility>

namespace pagelore {

namespace {

// RTF measures in twips: 1440 per inch, so 15 per pixel at 96 pixels per inch.
constexpr int kTwipsPerPixel = 15;
// Half the gap between the text of neighbouring cells (twips), and the indent per tree level.
constexpr int kRtfCellGap = 60;
constexpr int kRtfIndentPerLevel = 18 * kTwipsPerPixel;

// Tree stream: "PLTR", then the layout version of what follows.
constexpr quint32 kTreeStreamMagic = 0x504C5452;
constexpr quint16 kTreeStreamVersion = 1;

// Text for an RTF body: control characters of RTF escaped, everything beyond ASCII as \uN?.
std::string RtfEscaped(const std::string& eight_bit) {
  const QString text = QString::fromLocal8Bit(eight_bit);
  std::string out;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u < 0x20) {
      continue;
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      // RTF's \u takes a signed 16-bit number, followed by a fallback character.
      out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
    }
  }
  return out;
}

// One table row of RTF: the row definition with the cells' right edges, then the cells.
void AppendRtfRow(std::string& rtf, const TableRenderState& state,
                  const std::vector<std::string>& cells, int level, bool bold) {
  rtf += "\\trowd\\trgaph" + std::to_string(kRtfCellGap) + "\\trleft0";
  int right = 0;
  for (int column : state.column_order) {
    const size_t c = static_cast<size_t>(column);
    const int width = c < state.column_widths.size() ? state.column_widths[c] : 0;
    right += (width > 0 ? width : 0) * kTwipsPerPixel;
    rtf +=
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
        "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
        std::to_string(right);
  }
  rtf += "\r\n";
  for (size_t i = 0; i < state.column_order.size(); ++i) {
    const int column = state.column_order[i];
    rtf += "\\pard\\intbl";
    rtf += column == kPagesColumn ? "\\ql" : "\\qr";
    if (column == kPagesColumn && level > 0) {
      rtf += "\\li" + std::to_string(level * kRtfIndentPerLevel);
    }
    rtf += bold ? "{\\b " : "{";
    rtf += RtfEscaped(cells[i]);
    rtf += "}\\cell\r\n";
  }
  rtf += "\\row\r\n";
}

bool RowCopied(const TableRenderState& state, size_t row) {
  return state.rows.empty() ||
         std::find(state.rows.begin(), state.rows.end(), row) != state.rows.end();
}

// The text rendering of the copied rows: the header line and their lines, in table order.
std::string RenderRowsText(const TableRenderState& state, const std::string& separator) {
  const std::string all = RenderTableText(*state.table, separator, state.column_order,
                                          state.page_size, state.decimal_separator);
  if (state.rows.empty()) return all;
  std::string text;
  size_t line = 0;  // 0 is the header line, then one per table row
  for (size_t start = 0; start < all.size(); ++line) {
    const size_t end = all.find("\r\n", start);
    const size_t next = end == std::string::npos ? all.size() : end + 2;
    if (line == 0 || RowCopied(state, line - 1)) text.append(all, start, next - start);
    start = next;
  }
  return text;
}

}  // namespace

std::string RenderTableRtf(const TableRenderState& state) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}"
      "\\uc1\\f0\\fs18\r\n";
  std::vector<std::string> cells;
  for (int column : state.column_order) cells.emplace_back(ColumnCaption(column));
  AppendRtfRow(rtf, state, cells, 0, true);
  for (size_t row = 0; row < kRowCount; ++row) {
    if (!RowCopied(state, row)) continue;
    cells.clear();
    for (int column : state.column_order) {
      cells.push_back(
          CellText(*state.table, row, column, state.page_size, state.decimal_separator));
    }
    AppendRtfRow(rtf, state, cells, StatisticsTable::Level(row), false);
  }
  rtf += "\\pard\r\n";
  // Plain text and CSV keep their fixed layout; a document can say the figures are partial.
  std::string status;
  if (state.scan) {
    ScanReport report = *state.scan;
    SetReportRows(report, *state.table, state.page_size);
    status = ScanStatusText(report, state.decimal_separator == ',' ? '.' : ',');
  }
  if (!status.empty()) rtf += "\\par{\\i " + RtfEscaped(status) + "}\\par\r\n";
  rtf += "}";
  return rtf;
}

QByteArray WriteTreeStream(const StatisticsTable& table, int32_t page_size) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kTreeStreamMagic << kTreeStreamVersion << qint32{page_size}
      << static_cast<quint32>(kRowCount);
  for (size_t row = 0; row < kRowCount; ++row) {
    out << static_cast<quint8>(StatisticsTable::Level(row)) << qint32{table.row(row).Kind}
        << qint32{table.row(row).Count};
  }
  return bytes;
}

std::optional<TreeStreamContents> ReadTreeStream(const QByteArray& bytes) {
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  quint16 version = 0;
  qint32 page_size = 0;
  quint32 rows = 0;
  in >> magic >> version >> page_size >> rows;
  if (in.status() != QDataStream::Ok || magic != kTreeStreamMagic ||
      version != kTreeStreamVersion || rows != kRowCount) {
    return std::nullopt;
  }
  const StatisticsTable shape;  // the rows every table has, in their order
  TreeStreamContents contents;
  contents.page_size = page_size;
  for (size_t row = 0; row < kRowCount; ++row) {
    quint8 level = 0;
    qint32 kind = 0;
    qint32 count = 0;
    in >> level >> kind >> count;
    if (in.status() != QDataStream::Ok || level != StatisticsTable::Level(row) ||
        kind != shape.row(row).Kind || count < 0) {
      return std::nullopt;
    }
    contents.rows[row] = TPageStat{kind, count};
  }
  if (!in.atEnd()) return std::nullopt;
  return contents;
}

TableMimeData::TableMimeData(StateSource source) : source_(std::move(source)) {}

QStringList TableMimeData::formats() const {
  // Asking for the state renders nothing; it only says what was copied.
  const std::optional<TableRenderState> state = source_ ? source_() : std::nullopt;
  const bool whole = !state || state->rows.empty();
  QStringList formats;
  if (whole) formats.append(QString::fromLatin1(kTreeStreamMimeType));
  formats.append({QString::fromLatin1(kRtfMimeType), QString::fromLatin1(kCsvMimeType),
                  QString::fromLatin1(kPlainTextMimeType)});
  if (whole && state && state->scan) formats.append(QString::fromLatin1(kJsonMimeType));
  return formats;
}

bool TableMimeData::hasFormat(const QString& mime_type) const {
  return formats().contains(mime_type);
}

QByteArray TableMimeData::Render(const QString& mime_type) const {
  if (!hasFormat(mime_type)) return {};
  const std::optional<TableRenderState> state = source_ ? source_() : std::nullopt;
  if (!state || state->table == nullptr) return {};
  ++render_count_;
  if (mime_type == QLatin1String(kTreeStreamMimeType)) {
    return WriteTreeStream(*state->table, state->page_size);
  }
  if (mime_type == QLatin1String(kRtfMimeType)) {
    return QByteArray::fromStdString(RenderTableRtf(*state));
  }
  if (mime_type == QLatin1String(kJsonMimeType)) {
    if (!state->scan) return {};
    ScanReport report = *state->scan;
    SetReportRows(report, *state->table, state->page_size);
    return QByteArray::fromStdString(RenderJson(report));
  }
  const std::string separator =
      mime_type == QLatin1String(kCsvMimeType) ? state->list_separator : std::string("\t");
  return QByteArray::fromStdString(RenderRowsText(*state, separator));
}

QVariant TableMimeData::retrieveData(const QString& mime_type, QMetaType type) const {
  if (!hasFormat(mime_type)) return {};
  const QByteArray bytes = Render(mime_type);
  // Text asked for as a string is decoded from the 8-bit text it was rendered as.
  if (type.id() == QMetaType::QString && mime_type == QLatin1String(kPlainTextMimeType)) {
    return QString::fromLocal8Bit(bytes);
  }
  return bytes;
}

}  // namespace pagelore
