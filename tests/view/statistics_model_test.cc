/*
 * Checks the Qt item model that shows a table of page counts as a tree: the total is the one root
 * row, and twelve children hang under its first column. Each test builds a plain table and a model
 * that points at it, writes counts straight into the table, and reads cells back through model
 * indexes. Counts and page size are fetched again at each read, so a test can change either one
 * between two reads and expect the next text to follow.
 */
#include "view/statistics_model.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace pagelore {

class StatisticsModelTest : public QObject {
  Q_OBJECT

 private slots:
  void testShapeAndTextsAtStartUp();
  void testTextsFollowCountsPageSizeAndSeparator();
  void testHintsAlignmentAndCaptions();
};

namespace {

// Here row is a table row, with 0 for the total and 1 to 12 for its children, not a position under
// a parent index.
QString Text(const StatisticsModel& model, size_t row, int column) {
  return model.IndexOfRow(row, column).data().toString();
}

}  // namespace

void StatisticsModelTest::testShapeAndTextsAtStartUp() {
  StatisticsTable table;
  StatisticsModel model(&table, [] { return 0; });
  // Probes the model as soon as it is built, and again on its signals, and reports a broken index
  // or parent as a test failure.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

  QCOMPARE(model.rowCount(), 1);
  QCOMPARE(model.columnCount(), 4);
  const QModelIndex total = model.index(0, 0);
  QCOMPARE(model.rowCount(total), 12);
  QCOMPARE(model.rowCount(model.index(0, 2)), 0);  // only the first column holds the children
  QCOMPARE(total.data(StatisticsModel::kKindRole).toInt(), int{pkTotal});

  // Listed in display order. Child i sits in table row i + 1, and its kind need not match either
  // number: child 3 is table row 4 and has kind 0.
  const int kKinds[] = {1, 10, 9, 0, 100, 2, 3, 4, 5, 6, 7, 8};
  for (int child = 0; child < 12; ++child) {
    const QModelIndex index = model.index(child, 0, total);
    QCOMPARE(index.data(StatisticsModel::kKindRole).toInt(), kKinds[child]);
    QCOMPARE(model.parent(index), total);
    QCOMPARE(model.rowCount(index), 0);
    QCOMPARE(StatisticsModel::TableRow(index), child + 1);
  }

  QCOMPARE(Text(model, 0, 0), QStringLiteral("Summary, Total pages"));
  QCOMPARE(Text(model, 0, 1), QStringLiteral("0"));
  // The total reads 100 % even with nothing counted, while the children below read 0.
  QCOMPARE(Text(model, 0, 2), QStringLiteral("100"));
  QCOMPARE(Text(model, 0, 3), QStringLiteral("     0.00"));
  for (size_t row = 1; row < kRowCount; ++row) {
    QCOMPARE(Text(model, row, 1), QStringLiteral("0"));
    QCOMPARE(Text(model, row, 2), QStringLiteral("0"));
    QCOMPARE(Text(model, row, 3), QStringLiteral("     0.00"));
  }
  QCOMPARE(Text(model, 5, 0), QStringLiteral("Bad Pages"));
}

void StatisticsModelTest::testTextsFollowCountsPageSizeAndSeparator() {
  StatisticsTable table;
  int32_t page_size = 4096;
  StatisticsModel model(&table, [&page_size] { return page_size; });

  // The scan adds to the rows directly; the next read shows the new figures.
  table.TotalRow().Count = 200;
  table.row(9).Count = 5;  // 2.5 %: ties go to even
  QCOMPARE(Text(model, 9, 1), QStringLiteral("5"));
  QCOMPARE(Text(model, 9, 2), QStringLiteral("2"));
  // 256 pages of 4096 bytes are 1,048,576 bytes, shown as 1.00.
  table.row(9).Count = 256;
  QCOMPARE(Text(model, 9, 3), QStringLiteral("     1.00"));
  page_size = 8192;  // a newer header, read at display time
  QCOMPARE(Text(model, 9, 3), QStringLiteral("     2.00"));
  QCOMPARE(model.IndexOfRow(9, 2).data(StatisticsModel::kTotalCountRole).toInt(), 200);

  // A plain field write sends no signal, but a new separator has to announce itself so that views
  // redraw.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.SetDecimalSeparator(',');
  QVERIFY(changed.count() > 0);
  QCOMPARE(Text(model, 9, 3), QStringLiteral("     2,00"));

  // Without a page size function the size counts as 0, so 256 pages give 0.00. The point in the
  // text also shows that each model keeps its own separator.
  StatisticsModel no_header(&table, {});
  QCOMPARE(Text(no_header, 9, 3), QStringLiteral("     0.00"));
}

void StatisticsModelTest::testHintsAlignmentAndCaptions() {
  StatisticsTable table;
  StatisticsModel model(&table, [] { return 0; });

  // One line per CR LF of the wrapped hint, as Qt breaks plain-text tool tips.
  QCOMPARE(model.IndexOfRow(10, 2).data(Qt::ToolTipRole).toString(),
           QStringLiteral("Pages with information about indices for particular table. Usually "
                          "there are as \nmany index root pages as tables count in database"));
  const QString bad = model.IndexOfRow(5, 0).data(Qt::ToolTipRole).toString();
  QCOMPARE(bad.count(u'\n'), 1);
  QVERIFY(bad.endsWith(QStringLiteral("ask www.vorlane.example")));
  const QString free = model.IndexOfRow(4, 3).data(Qt::ToolTipRole).toString();
  // The break in the hint above comes after 80 characters, the trailing space included, so a text
  // of exactly 80 stays on one line.
  QCOMPARE(free.size(), 80);
  QVERIFY(!free.contains(u'\n'));
  QCOMPARE(model.IndexOfRow(12, 1).data(Qt::ToolTipRole).toString(),
           QStringLiteral("Blob pages. "));
  for (size_t row = 0; row < kRowCount; ++row) {
    QVERIFY(!model.IndexOfRow(row, 0).data(Qt::ToolTipRole).toString().contains(u'\r'));
  }

  const char* kCaptions[] = {"Pages", "Count", "%", "mb"};
  for (int column = 0; column < kColumns; ++column) {
    const Qt::Alignment horizontal = column == 0 ? Qt::AlignLeft : Qt::AlignRight;
    const auto cell =
        Qt::Alignment(model.IndexOfRow(3, column).data(Qt::TextAlignmentRole).toInt());
    QCOMPARE(cell & Qt::AlignHorizontal_Mask, horizontal);
    QCOMPARE(model.headerData(column, Qt::Horizontal).toString(),
             QString::fromLatin1(kCaptions[column]));
    const auto caption =
        Qt::Alignment(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
    QCOMPARE(caption & Qt::AlignHorizontal_Mask, horizontal);
  }
  QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

}  // namespace pagelore

QTEST_MAIN(pagelore::StatisticsModelTest)
#include "statistics_model_test.moc"
