#include "view/page_map_picture.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QSvgGenerator>
#include <QVector>
#include <algorithm>
#include <vector>

#include "stats/page_map_style.h"

namespace pagelore {

namespace {

// From this size on a cell gets a thin light border, so that single pages can be counted.
constexpr int kSeparatedCellPixels = 8;
constexpr QRgb kSeparatorColor = 0xFFFFFFFF;

// The legend: a swatch as high as a line of text, then the row's name and count.
constexpr int kSwatchGap = 5;      // pixels between swatch and text
constexpr int kEntryGap = 18;      // pixels between entries on one line
constexpr int kLegendLeading = 4;  // pixels between legend lines
constexpr QRgb kSwatchBorder = 0xFF808080;

// Pictures written to a file.
constexpr int kMargin = 12;            // pixels around everything
constexpr int kGridWidth = 512;        // pixels the grid aims at
constexpr int kMaxColumns = 256;       // a full map: 256 x 256 cells of 2 pixels
constexpr int kMinCellPixels = 2;      // still a visible square
constexpr int kMaxCellPixels = 24;     // a 40-page file reads like a chessboard, not a poster
constexpr int kMinPictureWidth = 420;  // room for the title and a legend line or two
constexpr int kFontPixels = 13;
constexpr int kLinePixels = 18;  // a line of the title, whatever the font's own leading
constexpr int kGap = 8;          // pixels between title, grid and legend
constexpr QRgb kGridFrame = 0xFFB0B0B0;

QRgb Opaque(uint32_t rgb) {
  return 0xFF000000u | rgb;
}

// Control characters (a file name may hold them) have no place in a picture's text, and none
// at all in XML, escaped or not; nor have U+FFFE and U+FFFF, which UTF-8 file names can hold.
QString PrintableTitle(const std::string& title) {
  QString text = QString::fromStdString(title);
  for (QChar& c : text) {
    if (c.category() == QChar::Other_Control || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
      c = QChar::ReplacementCharacter;
    }
  }
  return text;
}

// Whether QSvgGenerator escapes the title it writes: some Qt releases write it as given, which
// a database named "a&b.fdb" would turn into a file no SVG reader accepts.
bool SvgTitleEscaped() {
  static const bool escaped = [] {
    QByteArray probe;
    QBuffer buffer(&probe);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setTitle(QStringLiteral("&"));
    QPainter painter(&generator);
    painter.end();
    return probe.contains("&amp;");
  }();
  return escaped;
}

struct LegendItem {
  MapLegendEntry entry;
  QString text;
  QRect box;  // swatch and text, relative to the legend's origin
};

std::vector<LegendItem> LayOutLegend(const QFontMetrics& metrics, int width,
                                     const StatisticsTable& table) {
  std::vector<LegendItem> items;
  const int line = metrics.height();
  int x = 0, y = 0;
  for (const MapLegendEntry& entry : MapLegend(table)) {
    LegendItem item{
        entry,
        QString::fromStdString(entry.name) + QStringLiteral(": ") + QString::number(entry.count),
        {}};
    const int item_width = line + kSwatchGap + metrics.horizontalAdvance(item.text);
    if (x > 0 && x + item_width > width) {
      x = 0;
      y += line + kLegendLeading;
    }
    item.box = QRect(x, y, item_width, line);
    x += item_width + kEntryGap;
    items.push_back(std::move(item));
  }
  return items;
}

QFont PictureFont() {
  QFont font;
  font.setPixelSize(kFontPixels);  // the same size on the PNG's pixels and the SVG's
  return font;
}

// The whole picture: title, scale, grid and legend on white.
class MapPicture {
 public:
  MapPicture(const PageMap& map, const StatisticsTable& table, int32_t page_size,
             const std::string& title)
      : map_(map),
        table_(table),
        title_(PrintableTitle(title)),
        scale_(QString::fromStdString(MapScaleText(map, page_size))),
        layout_(MapFileLayout(map.cell_count())),
        font_(PictureFont()),
        bold_font_(font_) {
    bold_font_.setBold(true);
    const QFontMetrics bold_metrics(bold_font_);
    const int content_width =
        std::max({layout_.size().width(), kMinPictureWidth - 2 * kMargin,
                  std::min(bold_metrics.horizontalAdvance(title_), 2 * kGridWidth)});
    title_top_ = kMargin;
    scale_top_ = title_top_ + kLinePixels;
    grid_top_ = MapFileGridOrigin().y();
    legend_top_ = grid_top_ + layout_.size().height() + kGap;
    content_width_ = content_width;
    const QSize legend = MapLegendSize(font_, content_width, table_);
    size_ = QSize(content_width + 2 * kMargin, legend_top_ + legend.height() + kMargin);
  }

  QSize size() const { return size_; }

  void Paint(QPainter& painter) const {
    painter.fillRect(QRect(QPoint(0, 0), size_), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(bold_font_);
    const QFontMetrics bold_metrics(bold_font_);
    painter.drawText(QRect(kMargin, title_top_, content_width_, kLinePixels),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     bold_metrics.elidedText(title_, Qt::ElideMiddle, content_width_));
    painter.setFont(font_);
    painter.drawText(QRect(kMargin, scale_top_, content_width_, QFontMetrics(font_).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, scale_);
    // A frame around the grid: free pages are barely darker than the paper.
    painter.save();
    painter.setPen(QColor::fromRgba(kGridFrame));
    painter.drawRect(QRect(MapFileGridOrigin() - QPoint(1, 1), layout_.size() + QSize(1, 1)));
    painter.translate(MapFileGridOrigin());
    PaintMapCells(painter, layout_, map_, table_, std::nullopt,
                  QRect(QPoint(0, 0), layout_.size()));
    painter.restore();
    PaintMapLegend(painter, QPoint(kMargin, legend_top_), content_width_, table_, std::nullopt);
  }

 private:
  const PageMap& map_;
  const StatisticsTable& table_;
  QString title_;
  QString scale_;
  MapLayout layout_;
  QFont font_;
  QFont bold_font_;
  int title_top_ = 0, scale_top_ = 0, grid_top_ = 0, legend_top_ = 0, content_width_ = 0;
  QSize size_;
};

}  // namespace

QPoint MapFileGridOrigin() {
  return QPoint(kMargin, kMargin + 2 * kLinePixels + kGap);
}

MapLayout MapFileLayout(uint32_t cells) {
  int columns = 1;
  while (columns < kMaxColumns && uint64_t{uint32_t(columns)} * uint32_t(columns) < cells) {
    columns *= 2;
  }
  const int cell_pixels = std::clamp(kGridWidth / columns, kMinCellPixels, kMaxCellPixels);
  return MapLayout{cells, columns, cell_pixels};
}

int MapLayout::lines() const {
  const uint32_t per_line = static_cast<uint32_t>(std::max(columns, 1));
  return static_cast<int>((cells + per_line - 1) / per_line);
}

QSize MapLayout::size() const {
  const int shown = cells < static_cast<uint32_t>(columns) ? static_cast<int>(cells) : columns;
  return QSize(shown * cell_pixels, lines() * line_pixels());
}

QRect MapLayout::CellRect(uint32_t cell) const {
  const uint32_t per_line = static_cast<uint32_t>(std::max(columns, 1));
  return QRect(static_cast<int>(cell % per_line) * cell_pixels,
               static_cast<int>(cell / per_line) * line_pixels(), cell_pixels, line_pixels());
}

std::optional<uint32_t> MapLayout::CellAt(QPoint point) const {
  if (point.x() < 0 || point.y() < 0 || cell_pixels <= 0 || line_pixels() <= 0) {
    return std::nullopt;
  }
  const int column = point.x() / cell_pixels;
  if (column >= columns) return std::nullopt;
  const uint64_t cell =
      uint64_t(uint32_t(point.y() / line_pixels())) * uint32_t(columns) + uint32_t(column);
  if (cell >= cells) return std::nullopt;
  return static_cast<uint32_t>(cell);
}

MapLayout FitMapLayout(uint32_t cells, int width, int cell_pixels) {
  MapLayout layout;
  layout.cells = cells;
  layout.cell_pixels = std::max(cell_pixels, 1);
  layout.columns = std::max(width / layout.cell_pixels, 1);
  return layout;
}

void PaintMapCells(QPainter& painter, const MapLayout& layout, const PageMap& map,
                   const StatisticsTable& table, std::optional<size_t> highlighted,
                   const QRect& exposed) {
  const int px = layout.cell_pixels;
  const int py = layout.line_pixels();
  const QRect area = exposed.intersected(QRect(QPoint(0, 0), layout.size()));
  if (area.isEmpty() || px <= 0 || py <= 0) return;
  // The cells that meet `area`, as columns [first_column, last_column] of lines
  // [first_line, last_line].
  const int first_column = area.left() / px;
  const int last_column = area.right() / px;
  const int first_line = area.top() / py;
  const int last_line = area.bottom() / py;
  const int width = last_column - first_column + 1;
  const int height = last_line - first_line + 1;

  // One pixel per cell, drawn scaled without smoothing: one fill of the device per frame,
  // whatever the number of cells.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const MapPalette palette(table);
  // A cell the scan has entered shows what it holds so far.
  const uint32_t recorded = map.pages_recorded();
  const uint32_t recorded_cells = recorded == 0 ? 0 : map.cell_of(recorded - 1) + 1;
  const uint32_t columns = static_cast<uint32_t>(layout.columns);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uint32_t line_start = uint32_t(first_line + y) * columns;
    for (int x = 0; x < width; ++x) {
      const uint32_t cell = line_start + uint32_t(first_column + x);
      if (cell >= layout.cells) break;
      line[x] = Opaque(cell < recorded_cells ? palette.Color(map.cell(cell), highlighted)
                                             : kUnscannedCellColor);
    }
  }

  const QRect target(first_column * px, first_line * py, width * px, height * py);
  const QPaintEngine* engine = painter.paintEngine();
  const bool pixels = engine == nullptr || engine->type() == QPaintEngine::Raster ||
                      engine->type() == QPaintEngine::OpenGL2;
  painter.save();
  painter.setClipRect(area, Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (pixels || (px == 1 && py == 1)) {
    painter.drawImage(target, image);
  } else {
    // A vector file keeps the image as it is given and lets its viewer scale it, smoothing the
    // cells into each other: give it the cells at their final size.
    painter.drawImage(target,
                      image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }
  if (std::min(px, py) >= kSeparatedCellPixels) {
    QVector<QLine> separators;
    for (int x = first_column; x <= last_column + 1; ++x) {
      separators.append(QLine(x * px, target.top(), x * px, target.bottom()));
    }
    for (int y = first_line; y <= last_line + 1; ++y) {
      separators.append(QLine(target.left(), y * py, target.right(), y * py));
    }
    painter.setPen(QPen(QColor::fromRgba(kSeparatorColor), 1));
    painter.drawLines(separators);
  }
  painter.restore();
}

QSize MapLegendSize(const QFont& font, int width, const StatisticsTable& table) {
  const std::vector<LegendItem> items = LayOutLegend(QFontMetrics(font), width, table);
  QRect bounds;
  for (const LegendItem& item : items) bounds = bounds.united(item.box);
  return items.empty() ? QSize(0, 0) : QSize(bounds.right() + 1, bounds.bottom() + 1);
}

std::optional<size_t> MapLegendRowAt(const QFont& font, int width, const StatisticsTable& table,
                                     QPoint point) {
  for (const LegendItem& item : LayOutLegend(QFontMetrics(font), width, table)) {
    if (item.box.contains(point)) return item.entry.row;
  }
  return std::nullopt;
}

void PaintMapLegend(QPainter& painter, QPoint origin, int width, const StatisticsTable& table,
                    std::optional<size_t> highlighted) {
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  painter.save();
  painter.translate(origin);
  for (const LegendItem& item : LayOutLegend(metrics, width, table)) {
    const bool faded = highlighted && *highlighted != item.entry.row;
    const uint32_t color = faded         ? FadedMapColor(item.entry.color)
                           : highlighted ? MarkedMapColor(item.entry.color)
                                         : item.entry.color;
    // A pixel inside the line on every side, so that the border shows at any pen width.
    const QRect swatch(item.box.left() + 1, item.box.top() + 1, line - 3, line - 3);
    painter.fillRect(swatch, QColor::fromRgb(Opaque(color)));
    const QPen text_pen = painter.pen();
    painter.setPen(QColor::fromRgba(kSwatchBorder));
    painter.drawRect(swatch);
    painter.setPen(text_pen);
    QFont font = painter.font();
    if (highlighted && !faded) {
      font.setUnderline(true);
      painter.setFont(font);
    }
    painter.drawText(QRect(item.box.left() + line + kSwatchGap, item.box.top(),
                           item.box.width() - line - kSwatchGap, line),
                     Qt::AlignLeft | Qt::AlignVCenter, item.text);
    if (font.underline()) {
      font.setUnderline(false);
      painter.setFont(font);
    }
  }
  painter.restore();
}

QByteArray RenderMapFile(const std::string& format, const PageMap& map,
                         const StatisticsTable& table, int32_t page_size,
                         const std::string& title) {
  const MapPicture picture(map, table, page_size, title);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (format == "png") {
    QImage image(picture.size(), QImage::Format_RGB32);
    {
      QPainter painter(&image);
      picture.Paint(painter);
    }
    if (!image.save(&buffer, "PNG")) return {};
  } else if (format == "svg") {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(picture.size());
    generator.setViewBox(QRect(QPoint(0, 0), picture.size()));
    generator.setResolution(96);
    const QString printable = PrintableTitle(title);
    generator.setTitle(SvgTitleEscaped() ? printable : printable.toHtmlEscaped());
    generator.setDescription(QStringLiteral("Page map"));
    QPainter painter(&generator);
    picture.Paint(painter);
  } else {
    return {};
  }
  return bytes;
}

}  // namespace pagelore
