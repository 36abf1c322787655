// The page map view on the offscreen platform: hover text, highlight, zoom and the cells of a
// scan as the grid shows them.
#include <QHelpEvent>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <memory>

#include "census/scan.h"
#include "stats/page_map_style.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/recording_host.h"
#include "view/page_map_view.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::RecordingHost;
using testing::TempDir;

constexpr uint8_t kBadType = 200;

// 64 pages of 4096 bytes: record pages 4 to 19, index root at 20, index pages 21 to 36, a bad
// page at 5 and free pages from 39 on.
DatabaseBuilder SoundDatabase() {
  DatabaseBuilder db(4096, 64);
  db.Type(2, 3).Type(3, 4).Types(4, 19, 5).Type(20, 6).Types(21, 36, 7).Type(37, 8).Type(38, 9);
  db.Type(5, kBadType);
  db.FreeRange(39, 63);
  return db;
}

// A scanned database and a view showing its map.
struct Scanned {
  TempDir dir;
  RecordingHost host;
  Census census;
  std::unique_ptr<PageMapView> view;

  Scanned(const DatabaseBuilder& builder, int cancel_at_tick = -1) {
    builder.Write(dir.File("db.fdb"));
    host.cancel_at_tick = cancel_at_tick;
    host.RunScan(census, dir.File("db.fdb"), Census::Options{false});
    view = std::make_unique<PageMapView>();
    view->SetMap(&census.page_map(), &host.table, [this] { return census.page_size(); });
    view->resize(400, 300);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) qFatal("the map view is not shown");
  }
  PageMapGrid* grid() const { return view->grid(); }
  // The colour the grid shows at the middle of `cell` (0xRRGGBB).
  uint32_t Pixel(uint32_t cell) const {
    const QImage image = grid()->viewport()->grab().toImage();
    return image.pixel(grid()->CellRect(cell).center()) & 0xFFFFFF;
  }
  size_t Row(int32_t kind) const {
    for (size_t i = 0; i < kRowCount; ++i) {
      if (host.table.row(i).Kind == kind) return i;
    }
    qFatal("no row of kind %d", kind);
  }
};

class PageMapViewTest : public QObject {
  Q_OBJECT

 private slots:
  void testHoverTextOfTheCellUnderThePointer() {
    Scanned s(SoundDatabase());
    QCOMPARE(s.view->ScaleText(), QStringLiteral("1 page per cell"));
    const QPoint at = s.grid()->CellRect(20).center();
    QCOMPARE(s.grid()->CellAt(at), std::optional<uint32_t>(20));
    QHelpEvent help(QEvent::ToolTip, at, s.grid()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(s.grid()->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Page 20\nIndex Root Pages: 1"));
    // Below the last cell there is nothing to tell.
    const QPoint below = s.grid()->CellRect(63).bottomRight() + QPoint(0, 20);
    QCOMPARE(s.grid()->CellAt(below), std::nullopt);
  }

  void testHighlightedRowFadesTheOtherCells() {
    Scanned s(SoundDatabase());
    const uint32_t record = s.Pixel(10);
    const uint32_t index = s.Pixel(25);
    QCOMPARE(record, BarColor(pkData));
    QCOMPARE(index, BarColor(pkIndex));
    QCOMPARE(s.Pixel(5), kBadCellColor);

    s.view->SetHighlightedRow(s.Row(pkIndex));
    QCOMPARE(s.Pixel(25), MarkedMapColor(index));
    QCOMPARE(s.Pixel(10), FadedMapColor(record));
    QVERIFY(s.Pixel(10) != record);
    QCOMPARE(s.Pixel(5), kBadCellColor);  // a bad page shows whatever is highlighted

    s.view->SetHighlightedRow(std::nullopt);
    QCOMPARE(s.Pixel(10), record);
  }

  void testLegendClickMarksItsKind() {
    Scanned s(SoundDatabase());
    std::vector<std::optional<size_t>> picked;
    connect(s.view.get(), &PageMapView::HighlightedRowPicked,
            [&](std::optional<size_t> row) { picked.push_back(row); });
    PageMapLegend* legend = s.view->legend();
    // Find the entry of the index pages by probing the legend line by line.
    std::optional<QPoint> index_entry;
    for (int y = 0; y < legend->height() && !index_entry; y += 2) {
      for (int x = 0; x < legend->width() && !index_entry; x += 4) {
        if (legend->RowAt(QPoint(x, y)) == s.Row(pkIndex)) index_entry = QPoint(x, y);
      }
    }
    QVERIFY(index_entry.has_value());
    QTest::mouseClick(legend, Qt::LeftButton, Qt::NoModifier, *index_entry);
    QCOMPARE(s.view->highlighted_row(), std::optional<size_t>(s.Row(pkIndex)));
    QCOMPARE(s.Pixel(25), MarkedMapColor(MapKindColor(pkIndex)));
    QCOMPARE(s.Pixel(10), FadedMapColor(MapKindColor(pkData)));
    // Clicked again, the mark goes.
    QTest::mouseClick(legend, Qt::LeftButton, Qt::NoModifier, *index_entry);
    QCOMPARE(s.view->highlighted_row(), std::nullopt);
    QCOMPARE(picked, (std::vector<std::optional<size_t>>{s.Row(pkIndex), std::nullopt}));
    // Beside the entries nothing happens.
    QTest::mouseClick(legend, Qt::LeftButton, Qt::NoModifier, QPoint(legend->width() - 1, 1));
    QCOMPARE(picked.size(), size_t{2});
  }

  void testPageNumbersAlongTheLeftEdge() {
    Scanned s(DatabaseBuilder(1024, 5000));
    PageMapGrid* grid = s.grid();
    grid->SetCellPixels(4);
    // The cells start right of the widest number, the first page of the last line.
    const int columns = grid->layout().columns;
    const uint32_t last_line_page = (4999 / columns) * columns;
    QVERIFY(grid->CellRect(0).left() >=
            grid->fontMetrics().horizontalAdvance(QString::number(last_line_page)));
    // Labels stand far enough apart not to overlap, on lines of any height.
    for (int pixels : {1, 4, 24}) {
      grid->SetCellPixels(pixels);
      QVERIFY(grid->label_every() * pixels >= grid->fontMetrics().height());
      QVERIFY(grid->label_every() == 1 ||
              (grid->label_every() - 1) * pixels < grid->fontMetrics().height() + 6);
    }
    // Something is drawn left of the first cell on the first line: its page number, 0.
    grid->SetCellPixels(24);
    const QImage image = grid->viewport()->grab().toImage();
    const QRect first = grid->CellRect(0);
    bool ink = false;
    for (int x = 0; x < first.left() - 2; ++x) {
      for (int y = first.top(); y < first.bottom(); ++y) {
        ink = ink || QColor(image.pixel(x, y)).lightness() < 128;
      }
    }
    QVERIFY(ink);
  }

  // Regression: Fit took whole-pixel squares only, so a map that did not fit in 2 x 2 cells was
  // drawn in 1 x 1 cells over a quarter of the window, the rest left empty.
  void testFitUsesWidthAndHeight() {
    struct Case {
      uint32_t pages;
      QSize view;
    };
    const Case kCases[] = {{20000, {400, 300}}, {65536, {700, 500}}, {3000, {300, 600}}};
    for (const Case& c : kCases) {
      Scanned s(DatabaseBuilder(1024, c.pages));
      s.view->resize(c.view);
      QTest::qWait(10);
      PageMapGrid* grid = s.grid();
      QVERIFY(grid->fitting());
      const MapLayout& layout = grid->layout();
      const QSize room = grid->viewport()->size() -
                         QSize(2 * kMapGridMargin + grid->gutter_width(), 2 * kMapGridMargin);
      const QByteArray where = QByteArray::number(c.pages);
      // The whole map shows, without a scroll bar, in cells at most twice as long as wide.
      QVERIFY2(layout.size().width() <= room.width() && layout.size().height() <= room.height(),
               where);
      QVERIFY2(!grid->verticalScrollBar()->isVisible(), where);
      QVERIFY2(layout.line_pixels() <= 2 * layout.cell_pixels &&
                   layout.cell_pixels <= 2 * layout.line_pixels(),
               where);
      // And it takes at least half the room, where squares of whole pixels took a quarter.
      QVERIFY2(2 * int64_t{layout.size().width()} * layout.size().height() >=
                   int64_t{room.width()} * room.height(),
               where);
    }
  }

  void testZoom() {
    Scanned s(SoundDatabase());
    PageMapGrid* grid = s.grid();
    // Fitted: every cell in view, as large as that allows.
    QVERIFY(grid->fitting());
    const int fitted = std::max(grid->cell_pixels(), grid->layout().line_pixels());
    QVERIFY(grid->viewport()->rect().contains(grid->CellRect(63)));
    const QSize room = grid->viewport()->size() -
                       QSize(2 * kMapGridMargin + grid->gutter_width(), 2 * kMapGridMargin);
    QVERIFY(FitMapLayout(64, room.width(), fitted + 1).size().height() > room.height());
    QVERIFY(!s.view->findChild<QToolButton*>(QStringLiteral("FitBtn"))->isEnabled());

    // Ctrl+wheel: smaller cells, more of them to a line.
    auto ctrl_wheel = [grid](QPoint at, int delta) {
      QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(grid->viewport(), &wheel);
    };
    ctrl_wheel(grid->CellRect(37).center(), -120);
    QVERIFY(grid->cell_pixels() < fitted);
    QVERIFY(!grid->fitting());
    QVERIFY(grid->layout().columns > FitMapLayout(64, room.width(), fitted).columns);

    s.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
    // Keys: up to single pages as large as the zoom goes, where the map must scroll.
    for (int i = 0; i < 20; ++i) QTest::keyClick(s.view.get(), Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(grid->cell_pixels(), kMapMaxCellPixels);
    QVERIFY(grid->verticalScrollBar()->maximum() > 0);
    // Zooming out at a cell near the end keeps it in view.
    grid->ScrollToCell(62);
    QVERIFY(grid->verticalScrollBar()->value() > 0);
    ctrl_wheel(grid->CellRect(62).center(), -120);
    QCOMPARE(grid->cell_pixels(), kMapZoomSteps[std::size(kMapZoomSteps) - 2]);
    QVERIFY(grid->viewport()->rect().contains(grid->CellRect(62).center()));
    QTest::keyClick(s.view.get(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(grid->cell_pixels(), kMapZoomSteps[std::size(kMapZoomSteps) - 3]);

    s.view->findChild<QToolButton*>(QStringLiteral("FitBtn"))->click();
    QVERIFY(grid->fitting());
    QCOMPARE(std::max(grid->cell_pixels(), grid->layout().line_pixels()), fitted);
    QCOMPARE(grid->verticalScrollBar()->value(), 0);
  }

  void testCellsNotYetScannedAreBlank() {
    // Stopped at the third tick: pages 0 to 200 recorded of 1000.
    DatabaseBuilder db(1024, 1000);
    db.Types(3, 999, 5);
    Scanned s(db, 3);
    QCOMPARE(s.census.page_map().pages_recorded(), 201u);
    QCOMPARE(s.Pixel(200), BarColor(pkData));
    QCOMPARE(s.Pixel(201), kUnscannedCellColor);
    QCOMPARE(s.Pixel(999), kUnscannedCellColor);
    QVERIFY(s.grid()->CellToolTip(500).endsWith(QStringLiteral("\nNot read: 1")));
    QVERIFY(!s.grid()->CellToolTip(200).contains(QStringLiteral("Not read")));
  }

  void testOneBadPageAmongManyIsRed() {
    // 200000 pages, four to a cell: the bad page shares its cell with three record pages.
    constexpr uint32_t kPages = 200000;
    constexpr uint32_t kBadPage = 150001;
    DatabaseBuilder db(1024, kPages);
    db.Types(kBadPage - 1, kBadPage + 2, 5).Type(kBadPage, kBadType);
    Scanned s(db);
    const PageMap& map = s.census.page_map();
    QCOMPARE(map.pages_per_cell(), 4u);
    const uint32_t cell = map.cell_of(kBadPage);
    s.grid()->ScrollToCell(cell);
    QCOMPARE(s.Pixel(cell), kBadCellColor);
    QVERIFY(s.Pixel(cell + 1) != kBadCellColor);
    QVERIFY(s.grid()->CellToolTip(cell).startsWith(QStringLiteral("Pages 150000 - 150003\n")));
  }
};

}  // namespace
}  // namespace pagelore

QTEST_MAIN(pagelore::PageMapViewTest)
#include "page_map_view_test.moc"
