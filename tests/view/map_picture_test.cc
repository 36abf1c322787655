// The page map drawn with Qt: the grid's layout, the cells' pixels, the legend and the PNG and
// SVG files, read back.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QtTest>
#include <optional>

#include "stats/page_map_style.h"
#include "view/page_map_picture.h"

namespace pagelore {
namespace {

constexpr QRgb kUntouched = 0xFFFF00FF;  // what painting must leave alone

size_t RowOf(const StatisticsTable& table, int32_t kind) {
  for (size_t i = 0; i < kRowCount; ++i) {
    if (table.row(i).Kind == kind) return i;
  }
  return 0;
}

QRgb Rgb(uint32_t color) {
  return 0xFF000000u | color;
}

// Records pages [first, last] under the row of `kind`, counting them into the table as well.
void Record(PageMap& map, StatisticsTable& table, uint32_t first, uint32_t last, int32_t kind) {
  const size_t row = RowOf(table, kind);
  for (uint32_t p = first; p <= last; ++p) map.Record(p, static_cast<unsigned>(row));
  table.row(row).Count += static_cast<int32_t>(last - first + 1);
  table.TotalRow().Count += static_cast<int32_t>(last - first + 1);
}

// 100 pages: a header, records, one bad page among them, free pages at the end.
struct SmallMap {
  PageMap map;
  StatisticsTable table;
  SmallMap() {
    map.Reset(100);
    Record(map, table, 0, 0, pkHeader);
    Record(map, table, 1, 56, pkData);
    Record(map, table, 57, 57, pkBad);
    Record(map, table, 58, 89, pkBlob);
    Record(map, table, 90, 99, pkUnused);
    map.Publish(100);
  }
};

QRgb CellPixel(const QImage& image, const MapLayout& layout, uint32_t cell,
               QPoint origin = QPoint(0, 0)) {
  return image.pixel(layout.CellRect(cell).center() + origin);
}

QImage Painted(const MapLayout& layout, const PageMap& map, const StatisticsTable& table,
               std::optional<size_t> highlighted, const QRect& exposed) {
  QImage image(layout.size() + QSize(4, 4), QImage::Format_ARGB32);
  image.fill(kUntouched);
  QPainter painter(&image);
  PaintMapCells(painter, layout, map, table, highlighted, exposed);
  return image;
}

}  // namespace

class MapPictureTest : public QObject {
  Q_OBJECT

 private slots:
  void testLayoutFindsEveryCell() {
    const MapLayout layout = FitMapLayout(100, 45, 4);  // 11 columns, the last line short
    QCOMPARE(layout.columns, 11);
    QCOMPARE(layout.lines(), 10);
    QCOMPARE(layout.size(), QSize(44, 40));
    for (uint32_t cell = 0; cell < 100; ++cell) {
      const QRect rect = layout.CellRect(cell);
      QCOMPARE(layout.CellAt(rect.topLeft()), std::optional<uint32_t>(cell));
      QCOMPARE(layout.CellAt(rect.bottomRight()), std::optional<uint32_t>(cell));
    }
    QCOMPARE(layout.CellAt(QPoint(-1, 0)), std::nullopt);
    QCOMPARE(layout.CellAt(QPoint(44, 0)), std::nullopt);      // right of the grid
    QCOMPARE(layout.CellAt(QPoint(4, 36)), std::nullopt);      // after the last cell
    QCOMPARE(FitMapLayout(5, 0, 0).columns, 1);                // never no column
    QCOMPARE(FitMapLayout(5, 100, 10).size(), QSize(50, 10));  // no wider than its cells

    struct Case {
      uint32_t cells;
      int columns, cell_pixels;
    };
    const Case cases[] = {{1, 1, 24}, {40, 8, 24}, {828, 32, 16}, {5000, 128, 4}, {65536, 256, 2}};
    for (const Case& c : cases) {
      const MapLayout file = MapFileLayout(c.cells);
      QCOMPARE(file.columns, c.columns);
      QCOMPARE(file.cell_pixels, c.cell_pixels);
    }
  }

  void testCellsPaintedInTheirColours() {
    SmallMap m;
    const MapLayout layout = FitMapLayout(100, 60, 6);
    const QImage image = Painted(layout, m.map, m.table, std::nullopt, QRect(0, 0, 1000, 1000));
    QCOMPARE(CellPixel(image, layout, 0), Rgb(MapKindColor(pkHeader)));
    QCOMPARE(CellPixel(image, layout, 30), Rgb(MapKindColor(pkData)));
    QCOMPARE(CellPixel(image, layout, 57), Rgb(kBadCellColor));
    QCOMPARE(CellPixel(image, layout, 99), Rgb(MapKindColor(pkUnused)));
    QCOMPARE(image.pixel(61, 5), kUntouched);  // right of the grid

    // Where the scan has not been yet.
    m.map.Publish(80);
    const QImage partial = Painted(layout, m.map, m.table, std::nullopt, QRect(0, 0, 60, 60));
    QCOMPARE(CellPixel(partial, layout, 79), Rgb(MapKindColor(pkBlob)));
    QCOMPARE(CellPixel(partial, layout, 80), Rgb(kUnscannedCellColor));
  }

  void testOnlyTheExposedAreaIsPainted() {
    SmallMap m;
    const MapLayout layout = FitMapLayout(100, 60, 6);
    const QImage image = Painted(layout, m.map, m.table, std::nullopt, QRect(8, 8, 20, 10));
    QCOMPARE(image.pixel(8, 8), Rgb(MapKindColor(pkData)));
    QCOMPARE(image.pixel(27, 17), Rgb(MapKindColor(pkData)));
    QCOMPARE(image.pixel(7, 8), kUntouched);  // same cell, outside the exposed area
    QCOMPARE(image.pixel(28, 17), kUntouched);
    QCOMPARE(image.pixel(8, 18), kUntouched);
  }

  void testHighlightShowsWhereARowLies() {
    SmallMap m;
    const MapLayout layout = FitMapLayout(100, 60, 6);
    const QImage image =
        Painted(layout, m.map, m.table, RowOf(m.table, pkBlob), QRect(0, 0, 60, 60));
    QCOMPARE(CellPixel(image, layout, 60), Rgb(MarkedMapColor(MapKindColor(pkBlob))));
    QCOMPARE(CellPixel(image, layout, 30), Rgb(FadedMapColor(MapKindColor(pkData))));
    QCOMPARE(CellPixel(image, layout, 57), Rgb(kBadCellColor));
  }

  void testLargeCellsAreSeparated() {
    SmallMap m;
    const MapLayout layout = FitMapLayout(100, 160, 16);
    const QImage image = Painted(layout, m.map, m.table, std::nullopt, QRect(0, 0, 160, 160));
    const QRect cell = layout.CellRect(30);
    QCOMPARE(image.pixel(cell.center()), Rgb(MapKindColor(pkData)));
    QVERIFY(image.pixel(cell.topLeft()) != Rgb(MapKindColor(pkData)));
  }

  void testLegendListsTheRowsWithPages() {
    SmallMap m;
    QFont font;
    font.setPixelSize(13);
    const QSize wide = MapLegendSize(font, 2000, m.table);
    const QSize narrow = MapLegendSize(font, 150, m.table);
    QVERIFY(wide.width() > 0 && wide.width() <= 2000);
    QVERIFY(narrow.height() > wide.height());  // the entries wrap, one a line
    QCOMPARE(MapLegendSize(font, 2000, StatisticsTable()), QSize(0, 0));

    // The first entry is the header row's, its swatch at the legend's top left.
    QImage image(wide + QSize(10, 10), QImage::Format_ARGB32);
    for (std::optional<size_t> highlighted :
         {std::optional<size_t>(), std::optional<size_t>(RowOf(m.table, pkData))}) {
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.setFont(font);
      PaintMapLegend(painter, QPoint(5, 5), 2000, m.table, highlighted);
      painter.end();
      const QPoint swatch(5 + QFontMetrics(font).height() / 2, 5 + QFontMetrics(font).height() / 2);
      const uint32_t color = MapKindColor(pkHeader);
      QCOMPARE(image.pixel(swatch), Rgb(highlighted ? FadedMapColor(color) : color));
    }
  }

  // A full map: a million pages, 16 to a cell, records with one bad page and free pages at
  // the end. Written as PNG and as SVG and read back: the bad page's cell is red, the end's
  // cells free.
  void testPictureFilesShowTheCells() {
    PageMap map;
    StatisticsTable table;
    map.Reset(1u << 20);
    Record(map, table, 0, 0, pkHeader);
    Record(map, table, 1, 499'999, pkData);
    Record(map, table, 500'000, 500'000, pkBad);
    Record(map, table, 500'001, 999'999, pkData);
    Record(map, table, 1'000'000, (1u << 20) - 1, pkUnused);
    map.Publish(1u << 20);
    const MapLayout layout = MapFileLayout(map.cell_count());
    const QPoint origin = MapFileGridOrigin();

    const QByteArray png = RenderMapFile("png", map, table, 8192, "/data/big.fdb");
    QImage image;
    QVERIFY(image.loadFromData(png, "PNG"));
    QVERIFY(image.width() >= layout.size().width() + 2 * origin.x());
    QVERIFY(image.height() > origin.y() + layout.size().height());
    QCOMPARE(CellPixel(image, layout, 500'000 / 16, origin), Rgb(kBadCellColor));
    QCOMPARE(CellPixel(image, layout, 500'016 / 16, origin), Rgb(MapKindColor(pkData)));
    QCOMPARE(CellPixel(image, layout, 65535, origin), Rgb(MapKindColor(pkUnused)));

    const QByteArray svg = RenderMapFile("svg", map, table, 8192, "/data/big.fdb");
    QVERIFY2(svg.size() < 1'000'000, QByteArray::number(svg.size()).constData());
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    // The file's size is in millimetres for a 96 dpi screen; its view box is in the PNG's pixels.
    QCOMPARE(renderer.viewBox().size(), image.size());
    QImage drawn(image.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    renderer.render(&painter);
    painter.end();
    QCOMPARE(CellPixel(drawn, layout, 500'000 / 16, origin), Rgb(kBadCellColor));
    QCOMPARE(CellPixel(drawn, layout, 500'016 / 16, origin), Rgb(MapKindColor(pkData)));
    QCOMPARE(CellPixel(drawn, layout, 65535, origin), Rgb(MapKindColor(pkUnused)));

    QVERIFY(RenderMapFile("gif", map, table, 8192, "x").isEmpty());
  }

  // Regression: a title holding XML's own characters (a database named "a&b.fdb") made an SVG
  // file no reader accepted; a control character or U+FFFF in it is not XML even escaped.
  void testSvgOfAnyFileNameIsWellFormed() {
    SmallMap m;
    const std::string title = "/data/a&b<c>\"d\x01\xEF\xBF\xBF.fdb";
    const QByteArray svg = RenderMapFile("svg", m.map, m.table, 4096, title);
    QXmlStreamReader xml(svg);
    QString read_title;
    while (!xml.atEnd()) {
      if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"title") {
        read_title = xml.readElementText();
      }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(read_title, QStringLiteral("/data/a&b<c>\"d\uFFFD\uFFFD.fdb"));
  }
};

}  // namespace pagelore

QTEST_MAIN(pagelore::MapPictureTest)
#include "map_picture_test.moc"
