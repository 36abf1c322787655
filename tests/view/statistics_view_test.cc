/*
 * Drives a shown tree view of page counts and checks it from outside: cell rectangles and grabbed
 * pixels for painting, counted paint events for held updates, and clipboard bytes for copying.
 * init() gives each test a zeroed table, an empty clipboard and a fresh view in the C locale that
 * reads the table and page size of the fixture. Tests write counts straight into that table, which
 * sends no signal, so they call RepaintNow() before they look at pixels. A copy is expected to be
 * a snapshot that later changes to table, columns, locale or view leave alone.
 */
#include "view/statistics_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QtTest>
#include <memory>
#include <vector>

namespace pagelore {

class StatisticsTreeViewTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs the test slots in the order of declaration, with init() before and cleanup() after
  // each of them.
  void init();
  void cleanup();

  void testBuildsTheTree();
  void testRebuildReplacesTheRows();
  void testPercentBarRects();
  void testPaintsBarsAndTheRedCell();
  void testBarFollowsTheDraggedColumn();
  void testUpdateCounterHoldsRepaints();
  void testCopyTakesTheWholeTableAndClearsTheSelection();
  void testCopyRendersInTheCurrentColumnOrder();
  void testCopyIsASnapshot();
  void testCopySelectedRows();
  void testPasteTreeRestoresCounts();
  void testCopyOutlivesTheView();
  void testSeparatorsFollowTheLocale();

 private:
  QImage Grab() const { return view_->viewport()->grab().toImage(); }
  // visualRect() gives viewport coordinates and Grab() takes only the viewport, so a cell's points
  // can index the image directly while one logical pixel is one device pixel.
  QRect Cell(size_t row, int column) const {
    return view_->visualRect(view_->statistics_model()->IndexOfRow(row, column));
  }

  // The view reads the table and the page size through pointers, so it is declared last and
  // destroyed first.
  StatisticsTable table_;
  int32_t page_size_ = 4096;
  std::unique_ptr<StatisticsTreeView> view_;
};

namespace {

// Rows of the table.
constexpr size_t kTotal = 0, kFree = 4, kBad = 5, kData = 9, kIndex = 11;

// Counts paint events of one widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;
  QRect last_rect;  // of the last paint event

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      last_rect = static_cast<QPaintEvent*>(event)->rect();
    }
    return false;
  }
};

// Lets posted events, repaints included, through.
void Settle() {
  // One round may post new events, such as the paint that follows an update request, so several
  // rounds are run.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// This QColor constructor ignores the alpha byte and makes the colour opaque, so a bare 0xRRGGBB
// value can equal a grabbed pixel.
QColor Color(uint32_t rgb) {
  return QColor(QRgb{rgb});
}

QByteArray ClipboardBytes(const char* mime_type) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Reading a format makes a TableMimeData render it, so a check that nothing is rendered yet must
  // come before this call. With no data object the result is empty, like that of an absent format.
  return data ? data->data(QString::fromLatin1(mime_type)) : QByteArray();
}

}  // namespace

void StatisticsTreeViewTest::init() {
  table_ = StatisticsTable();
  page_size_ = 4096;
  // A copy left by the test before could otherwise satisfy a clipboard check.
  QGuiApplication::clipboard()->clear();
  view_ = std::make_unique<StatisticsTreeView>();
  // Fixes '.' and ',' as separators, so expected texts do not depend on the machine.
  view_->setLocale(QLocale::c());
  view_->BuildStatisticsTree(&table_, [this] { return page_size_; });
  view_->resize(640, 400);
  view_->show();
  // A window that is not yet exposed gets no paint events, so pixel and paint checks have to wait
  // for this.
  QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
}

void StatisticsTreeViewTest::cleanup() {
  view_.reset();
}

void StatisticsTreeViewTest::testBuildsTheTree() {
  StatisticsModel* model = view_->statistics_model();
  QCOMPARE(model->rowCount(), 1);
  QCOMPARE(model->rowCount(model->index(0, 0)), 12);
  QVERIFY(view_->isExpanded(model->index(0, 0)));
  QCOMPARE(model->IndexOfRow(kFree, 3).data().toString(), QStringLiteral("     0.00"));

  QCOMPARE(view_->columnWidth(1), 70);
  QCOMPARE(view_->columnWidth(2), 100);
  QCOMPARE(view_->columnWidth(3), 80);
  // The widest name is a child's: indent of two levels, margin, text margins, the text.
  const QFontMetrics metrics = view_->fontMetrics();
  // The total sits one level deep: 18 + 4 + 8 = 30 pixels plus its text. A child sits two levels
  // deep, 48 pixels plus its text. The font decides which name wins, hence the maximum.
  int widest = 18 + 4 + 8 + metrics.horizontalAdvance(QStringLiteral("Summary, Total pages"));
  for (const char* name : {"Transaction Inventory Pages", "Page Inventory Pages", "Record Pages"}) {
    widest = std::max(widest, 2 * 18 + 4 + 8 + metrics.horizontalAdvance(QLatin1String(name)));
  }
  QCOMPARE(view_->columnWidth(0), widest);

  QHeaderView* header = view_->header();
  QVERIFY(header->isVisible());
  QCOMPARE(header->height(), 17);
  QCOMPARE(view_->viewport()->y(), 17 + view_->frameWidth());
  QVERIFY(header->sectionsMovable());
  // Qt pins the first section unless told otherwise, and then no column could be dragged in front
  // of the names.
  QVERIFY(header->isFirstSectionMovable());
  QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
  QVERIFY(!header->stretchLastSection());
  QCOMPARE(view_->selectionBehavior(), QAbstractItemView::SelectRows);
  QCOMPARE(view_->selectionMode(), QAbstractItemView::ExtendedSelection);
  QCOMPARE(view_->ColumnDisplayOrder(), std::vector<int>({0, 1, 2, 3}));

  // Nothing counted: no bar anywhere, no red cell.
  const QImage image = Grab();
  for (size_t row = 0; row < kRowCount; ++row) {
    const QRect percent = Cell(row, 2);
    // Bars grow from the right edge and start one pixel down, so even the narrowest one would
    // cover this point. The total row has none either, though its text reads 100.
    const QPoint right_edge(percent.right(), percent.top() + 1);
    QVERIFY(image.pixelColor(right_edge) != Color(BarColor(table_.row(row).Kind)));
  }
  QVERIFY(image.pixelColor(Cell(kBad, 1).topLeft() + QPoint(2, 2)) != Color(kBadCellColor));
}

void StatisticsTreeViewTest::testRebuildReplacesTheRows() {
  view_->CopyWholeTable();
  StatisticsTable other;
  other.TotalRow().Count = 42;
  view_->BuildStatisticsTree(&other, [] { return 1024; });
  // The copy of the old rows stays as it was; the view shows the new ones, still expanded.
  QVERIFY(ClipboardBytes("text/plain").contains("\r\nSummary, Total pages\t\t0\t100\t"));
  QCOMPARE(view_->statistics_model()->IndexOfRow(kTotal, 1).data().toString(),
           QStringLiteral("42"));
  QVERIFY(view_->isExpanded(view_->statistics_model()->index(0, 0)));
  view_->CopyWholeTable();
  QVERIFY(ClipboardBytes("text/plain").contains("\r\nSummary, Total pages\t\t42\t100\t"));
  // The local table dies with this function but the view lives until cleanup(), so the view goes
  // back to the fixture's table.
  view_->BuildStatisticsTree(&table_, [this] { return page_size_; });
}

// Bar width is cell width x P / 100, where P is the rounded percentage, and the bar ends at the
// cell's right edge. For 30 of 1000, P is 3, 50 x 3 % is 1.5, rounded to 2, and the left edge is
// 250 - 2 = 248.
void StatisticsTreeViewTest::testPercentBarRects() {
  struct Case {
    int32_t count, total;
    QRect cell, bar;
  };
  const QRect cell(200, 40, 50, 18);  // x 200..249, y 40..57
  const Case kCases[] = {
      {0, 0, cell, QRect()},                       // nothing counted
      {0, 1000, cell, QRect()},                    // P = 0
      {1000, 1000, cell, QRect(200, 41, 50, 16)},  // the whole cell, one pixel in at top and bottom
      {10, 1000, cell, QRect(250, 41, 0, 16)},     // P = 1: 0.5 px ties to 0
      {30, 1000, cell, QRect(248, 41, 2, 16)},     // P = 3: 1.5 px ties to 2
      {50, 1000, cell, QRect(248, 41, 2, 16)},     // P = 5: 2.5 px ties to 2
      {70, 1000, cell, QRect(246, 41, 4, 16)},     // P = 7: 3.5 px ties to 4
      {500, 1000, cell, QRect(225, 41, 25, 16)},   // P = 50
      {2000, 1000, cell, QRect(200, 41, 50, 16)},  // P = 200 stays inside the cell
      {1, 100, QRect(0, 0, 150, 20), QRect(148, 1, 2, 18)},  // 150 x 1 %: 1.5 px ties to 2
      {3, 100, QRect(0, 0, 150, 20), QRect(146, 1, 4, 18)},  // 150 x 3 %: 4.5 px ties to 4
  };
  for (const Case& c : kCases) {
    const QRect bar = PercentBarRect(c.cell, c.count, c.total);
    // A bar rounded to zero width has no pixels, so only its emptiness is compared, not where it
    // would start.
    if (c.bar.isEmpty()) {
      QVERIFY2(bar.isEmpty(), qPrintable(QStringLiteral("count %1").arg(c.count)));
    } else {
      QCOMPARE(bar, c.bar);
    }
  }
}

void StatisticsTreeViewTest::testPaintsBarsAndTheRedCell() {
  table_.TotalRow().Count = 1000;
  table_.FreeRow().Count = 250;   // P = 25
  table_.row(kData).Count = 750;  // P = 75
  view_->RepaintNow();
  QImage image = Grab();

  struct Expected {
    size_t row;
    uint32_t color;
    int percent;
  };
  for (const Expected& e : {Expected{kTotal, 0xD7D7D7, 100}, Expected{kFree, 0xFFFFD9, 25},
                            Expected{kData, 0xA6CAF0, 75}}) {
    const QRect cell = Cell(e.row, 2);
    // With a column 100 pixels wide, P is the bar width in pixels: for 25 the bar starts at x +
    // 75.
    const int bar_left = cell.x() + cell.width() - cell.width() * e.percent / 100;  // 100 px
    const QColor color = Color(e.color);
    QCOMPARE(image.pixelColor(bar_left, cell.top() + 1), color);
    QCOMPARE(image.pixelColor(cell.right(), cell.top() + 1), color);
    QCOMPARE(image.pixelColor(cell.right(), cell.bottom() - 1), color);
    QVERIFY(image.pixelColor(cell.right(), cell.top()) != color);     // one pixel in at the top
    QVERIFY(image.pixelColor(cell.right(), cell.bottom()) != color);  // and at the bottom
    // A full bar starts at the cell's own left edge, and the pixel before it belongs to another
    // column.
    if (e.percent < 100) QVERIFY(image.pixelColor(bar_left - 1, cell.top() + 1) != color);
  }
  // Nothing in the other columns, and no red before a bad page.
  QVERIFY(image.pixelColor(Cell(kFree, 3).topRight() + QPoint(-1, 1)) != Color(0xFFFFD9));
  const QPoint red_probe = Cell(kBad, 1).topLeft() + QPoint(2, 2);
  QVERIFY(image.pixelColor(red_probe) != Color(kBadCellColor));

  // One bad page of 1000 rounds to 0 %, yet the cell must turn red: the count decides, not the
  // share.
  table_.BadRow().Count = 1;
  view_->RepaintNow();
  image = Grab();
  QCOMPARE(image.pixelColor(red_probe), Color(kBadCellColor));
  // Unlike a bar, the red fill reaches the last pixel row of the cell.
  QCOMPARE(image.pixelColor(Cell(kBad, 1).bottomRight()), Color(kBadCellColor));
  QVERIFY(image.pixelColor(Cell(kBad, 0).topRight() + QPoint(-2, 2)) != Color(kBadCellColor));
  QVERIFY(image.pixelColor(Cell(kIndex, 1).topLeft() + QPoint(2, 2)) != Color(kBadCellColor));

  table_.BadRow().Count = 0;
  view_->RepaintNow();
  QVERIFY(Grab().pixelColor(red_probe) != Color(kBadCellColor));
}

void StatisticsTreeViewTest::testBarFollowsTheDraggedColumn() {
  table_.TotalRow().Count = 100;
  table_.FreeRow().Count = 100;  // the whole cell
  // Taken before the move, because cell rectangles follow the header. Afterwards its right edge
  // falls on the right edge of Count: name width + 70 + 100 is the same sum in either order.
  const QRect before = Cell(kFree, 2);
  // The arguments are display positions, not column numbers: third place to first.
  view_->header()->moveSection(2, 0);
  QCOMPARE(view_->ColumnDisplayOrder(), std::vector<int>({2, 0, 1, 3}));
  view_->RepaintNow();

  const QRect after = Cell(kFree, 2);
  QCOMPARE(after.x(), 0);
  QVERIFY(after.x() != before.x());
  const QImage image = Grab();
  const QColor free = Color(0xFFFFD9);
  QCOMPARE(image.pixelColor(after.left(), after.top() + 1), free);
  QCOMPARE(image.pixelColor(after.right(), after.top() + 1), free);
  // The place the column left shows no bar.
  QVERIFY(image.pixelColor(before.right(), before.top() + 1) != free);
}

void StatisticsTreeViewTest::testUpdateCounterHoldsRepaints() {
  PaintCounter counter(view_->viewport());
  Settle();
  counter.paints = 0;

  view_->BeginUpdate();
  view_->BeginUpdate();
  QCOMPARE(view_->update_count(), 2);
  table_.TotalRow().Count = 7;
  view_->RepaintNow();
  view_->viewport()->update();
  // One of the two BeginUpdate() calls is still open after this, so neither RepaintNow() nor Qt's
  // own update() may paint yet.
  view_->EndUpdate();
  Settle();
  QCOMPARE(counter.paints, 0);

  view_->EndUpdate();  // back at zero: one repaint of the whole tree
  QCOMPARE(view_->update_count(), 0);
  Settle();
  QCOMPARE(counter.paints, 1);
  QCOMPARE(counter.last_rect, view_->viewport()->rect());

  // A count of -1 would make the next BeginUpdate() reach only 0 and hold nothing back.
  view_->EndUpdate();  // unbalanced: ignored
  QCOMPARE(view_->update_count(), 0);
  view_->RepaintNow();  // at once, without the event loop
  QCOMPARE(counter.paints, 2);
  view_->BeginUpdate();
  view_->EndUpdate();
  Settle();
  QCOMPARE(counter.paints, 3);
}

void StatisticsTreeViewTest::testCopyTakesTheWholeTableAndClearsTheSelection() {
  StatisticsModel* model = view_->statistics_model();
  QItemSelection two;
  two.select(model->IndexOfRow(2, 0), model->IndexOfRow(3, 3));
  view_->selectionModel()->select(two, QItemSelectionModel::Select);
  view_->collapse(model->index(0, 0));  // hidden rows are copied too
  QCOMPARE(view_->selectionModel()->selectedRows().size(), 2);

  view_->CopyWholeTable();
  QVERIFY(view_->selectionModel()->selectedIndexes().isEmpty());

  // The cast needs the clipboard to hand back the object that was set. Reading any bytes would
  // raise render_count(), so the check for 0 comes first.
  const auto* data = qobject_cast<const TableMimeData*>(QGuiApplication::clipboard()->mimeData());
  QVERIFY(data != nullptr);
  QCOMPARE(data->render_count(), 0);  // nothing rendered before a program asks
  QCOMPARE(data->formats(),
           QStringList({"application/x-pagelore-tree", "text/rtf", "text/csv", "text/plain"}));
  const QByteArray plain = ClipboardBytes("text/plain");
  QCOMPARE(plain.toStdString(), RenderTableText(table_, "\t", kInitialColumnOrder, 4096, '.'));
  QCOMPARE(plain.count("\r\n"), 14);
  QCOMPARE(ClipboardBytes("text/csv").toStdString(),
           RenderTableText(table_, ",", kInitialColumnOrder, 4096, '.'));
  QCOMPARE(ClipboardBytes("text/rtf").count("\\row\r\n"), 14);
  QVERIFY(ReadTreeStream(ClipboardBytes("application/x-pagelore-tree")).has_value());

  // The copy key of the table copies the whole table as well.
  QGuiApplication::clipboard()->clear();
  // CopyWholeTable() has cleared the selection. With rows selected the key would copy only those,
  // as testCopySelectedRows() checks.
  view_->setFocus();
  QTest::keySequence(view_.get(), QKeySequence::Copy);
  QCOMPARE(ClipboardBytes("text/plain"), plain);
}

void StatisticsTreeViewTest::testCopyRendersInTheCurrentColumnOrder() {
  table_.TotalRow().Count = 1000;
  table_.row(kData).Count = 600;
  view_->header()->moveSection(2, 0);  // "%" dragged to the front
  view_->CopyWholeTable();

  const QByteArray plain = ClipboardBytes("text/plain");
  // Pages fills two fields, one for the total's name and one for a child's, and both move together
  // when % comes first. 1000 x 4096 bytes / 1,048,576 is 3.906, shown as 3.91.
  QVERIFY(plain.startsWith(
      "%\tPages\t\tCount\tmb\r\n100\tSummary, Total pages\t\t1000\t     3.91\r\n"));
  QVERIFY(plain.contains("\r\n60\t\tRecord Pages\t600\t     2.34\r\n"));
  QVERIFY(ClipboardBytes("text/csv")
              .startsWith("%,Pages,,Count,mb\r\n100,\"Summary, Total pages\",,1000,     3.91\r\n"));
  QVERIFY(ClipboardBytes("text/rtf").contains("\\qr{\\b %}\\cell\r\n\\pard\\intbl\\ql{\\b Pages}"));
}

// Regression: a copy rendered from the rows of the moment it was pasted, so counting that went
// on after Copy (the next scan, or the same one) changed what was pasted.
void StatisticsTreeViewTest::testCopyIsASnapshot() {
  table_.TotalRow().Count = 512;
  table_.row(kData).Count = 256;
  view_->CopyWholeTable();
  const auto* data = qobject_cast<const TableMimeData*>(QGuiApplication::clipboard()->mimeData());
  // No text exists yet, so the old figures can survive the changes below only if the copy keeps
  // its own counts, page size and column order.
  QCOMPARE(data->render_count(), 0);
  table_.TotalRow().Count = 2000;  // counting goes on after the copy
  table_.row(kData).Count = 1000;
  page_size_ = 8192;
  view_->header()->moveSection(2, 0);
  const QByteArray first = ClipboardBytes("text/plain");
  QVERIFY(first.contains("\r\n\tRecord Pages\t256\t50\t     1.00\r\n"));
  table_.row(kData).Count = 1500;
  QCOMPARE(ClipboardBytes("text/plain"), first);  // two pastes, one table
  const std::optional<TreeStreamContents> stream =
      ReadTreeStream(ClipboardBytes("application/x-pagelore-tree"));
  QVERIFY(stream.has_value());
  QCOMPARE(stream->rows[kData].Count, 256);
  QCOMPARE(stream->page_size, 4096);
}

void StatisticsTreeViewTest::testCopySelectedRows() {
  table_.TotalRow().Count = 1000;
  table_.row(kFree).Count = 100;
  table_.row(kData).Count = 600;
  StatisticsModel* model = view_->statistics_model();
  // Picked in reverse order; copied in table order.
  view_->selectionModel()->select(model->IndexOfRow(kData, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Select without Clear adds to the selection already made.
  view_->selectionModel()->select(model->IndexOfRow(kFree, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view_->setFocus();
  QTest::keySequence(view_.get(), QKeySequence::Copy);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // A tree stream holds the whole table, so a copy of a few rows does not offer that format.
  QCOMPARE(data->formats(), QStringList({"text/rtf", "text/csv", "text/plain"}));
  // The total is not among the copied rows, but shares are still taken of it: 100 of 1000 is 10.
  QCOMPARE(ClipboardBytes("text/plain"), QByteArray("Pages\t\tCount\t%\tmb\r\n"
                                                    "\tUnused (free)\t100\t10\t     0.39\r\n"
                                                    "\tRecord Pages\t600\t60\t     2.34\r\n"));
  QCOMPARE(ClipboardBytes("text/csv").count("\r\n"), 3);
  QCOMPARE(ClipboardBytes("text/rtf").count("\\row\r\n"), 3);
  // The selection stays, as after any copy of a selection.
  QCOMPARE(view_->SelectedRows(), (std::vector<size_t>{kFree, kData}));
}
void StatisticsTreeViewTest::testPasteTreeRestoresCounts() {
  const int32_t kCounts[] = {1000, 1, 0, 2, 100, 3, 1, 3, 10, 600, 20, 200, 60};
  for (size_t row = 0; row < kRowCount; ++row) table_.row(row).Count = kCounts[row];
  view_->CopyWholeTable();

  StatisticsTable other;
  StatisticsTreeView pasted;
  pasted.BuildStatisticsTree(&other, [] { return 4096; });
  QVERIFY(pasted.PasteTree(QGuiApplication::clipboard()->mimeData()));
  for (size_t row = 0; row < kRowCount; ++row) QCOMPARE(other.row(row).Count, kCounts[row]);
  QCOMPARE(pasted.statistics_model()->IndexOfRow(kBad, 1).data().toString(), QStringLiteral("3"));

  QMimeData text;
  text.setText(QStringLiteral("Pages\t\tCount\t%\tmb\r\n"));
  // Zeroed first, so that a refused paste which still wrote counts would show.
  other.ResetRowCounters();
  QVERIFY(!pasted.PasteTree(&text));
  QVERIFY(!pasted.PasteTree(nullptr));
  QCOMPARE(other.TotalRow().Count, 0);
}

void StatisticsTreeViewTest::testCopyOutlivesTheView() {
  table_.TotalRow().Count = 3;
  // Two snapshots: one stays with the test, the other belongs to the clipboard.
  std::unique_ptr<TableMimeData> detached = view_->CreateTableMimeData();
  view_->CopyWholeTable();
  view_.reset();
  // A snapshot reads nothing of the view or its rows: still whole once they are gone.
  QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat("application/x-pagelore-tree"));
  QVERIFY(detached->data(QStringLiteral("text/plain")).contains("Summary, Total pages\t\t3\t"));
}

void StatisticsTreeViewTest::testSeparatorsFollowTheLocale() {
  // The total stays 0, which the share treats as 1: 256 x 100 / 1 gives the 25600 expected below.
  table_.row(kData).Count = 256;
  StatisticsModel* model = view_->statistics_model();
  QCOMPARE(model->IndexOfRow(kData, 3).data().toString(), QStringLiteral("     1.00"));

  view_->setLocale(QLocale(QLocale::German, QLocale::Germany));  // announces LocaleChange
  QCOMPARE(view_->decimal_separator(), ',');
  // A comma is now the decimal sign, so lists need another separator or 1,00 would split into two
  // fields.
  QCOMPARE(view_->list_separator(), std::string(";"));
  QCOMPARE(model->IndexOfRow(kData, 3).data().toString(), QStringLiteral("     1,00"));
  view_->CopyWholeTable();
  QVERIFY(ClipboardBytes("text/csv").contains("\r\n;Record Pages;256;25600;     1,00\r\n"));

  view_->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  QCOMPARE(view_->decimal_separator(), '.');
  QCOMPARE(view_->list_separator(), std::string(","));
  // The copy on the clipboard keeps the separators of the moment of Copy.
  QVERIFY(ClipboardBytes("text/csv").contains("\r\n;Record Pages;256;25600;     1,00\r\n"));
  view_->CopyWholeTable();
  QVERIFY(ClipboardBytes("text/csv").contains("\r\n,Record Pages,256,25600,     1.00\r\n"));

  // A separator that is not one 8-bit character falls back.
  view_->SetSeparators(QChar(0x066B), QStringLiteral("ab"));
  QCOMPARE(view_->decimal_separator(), '.');
  QCOMPARE(view_->list_separator(), std::string(","));
}

}  // namespace pagelore

// QTEST_MAIN creates the application object first, since no widget can exist without one.
QTEST_MAIN(pagelore::StatisticsTreeViewTest)
#include "statistics_view_test.moc"
