// The Tables window over the committed Firebird 3 sample: largest first with indexes beneath,
// sorting by a column, every figure in the hover text, Copy as text and CSV.
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include "census/consumer_pass.h"
#include "census/table_facts.h"
#include "view/tables_view.h"

namespace pagelore {

class TablesViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    std::string error;
    QVERIFY2(ReadPagesInto(PAGELORE_SAMPLES_DIR "/sample.fdb", false, census_, &error),
             error.c_str());
  }

  void testLargestFirstWithIndexesBeneath() {
    TablesView view;
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    QStandardItemModel* model = view.model();
    QCOMPARE(model->rowCount(), static_cast<int>(census_.Tables().size()));
    qulonglong previous = ~0ull;
    int with_indexes = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
      const qulonglong pages =
          model->item(r, TablesView::kPages)->data(TablesView::kSortRole).toULongLong();
      QVERIFY(pages <= previous);
      previous = pages;
      with_indexes += model->item(r, 0)->rowCount() > 0;
    }
    QVERIFY(with_indexes > 10);
    // Every figure in the hover text, of a table and of an index.
    const QStandardItem* first = model->item(0, 0);
    QVERIFY(first->toolTip().contains(QStringLiteral("Primary pointer page: ")));
    QVERIFY(first->toolTip().contains(QStringLiteral("Fill distribution:")));
    QStandardItem* with_index = nullptr;
    for (int r = 0; r < model->rowCount() && with_index == nullptr; ++r) {
      if (model->item(r, 0)->rowCount() > 0) with_index = model->item(r, 0)->child(0, 0);
    }
    QVERIFY(with_index != nullptr);
    QVERIFY(with_index->toolTip().contains(QStringLiteral("Clustering factor: ")));
  }

  void testSortsByNameAndBack() {
    TablesView view;
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    view.tree()->sortByColumn(TablesView::kName, Qt::AscendingOrder);
    QStandardItemModel* model = view.model();
    for (int r = 1; r < model->rowCount(); ++r) {
      QVERIFY(model->item(r - 1, 0)->data(TablesView::kSortRole).toString() <=
              model->item(r, 0)->data(TablesView::kSortRole).toString());
    }
  }

  void testCopyGivesTextAndCsv() {
    TablesView view;
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    std::unique_ptr<QMimeData> data(view.CopyData());
    QVERIFY(data->text().contains(QStringLiteral("Tables and indexes by size")));
    const QByteArray csv = data->data(QStringLiteral("text/csv"));
    QVERIFY(csv.startsWith("kind,name,level,count,percent,megabytes,id,"));
    QVERIFY(csv.contains("\r\ntable,RDB$RELATIONS,2,"));
    QVERIFY(csv.contains("\r\nindex,RDB$INDEX_0,3,"));
  }

  void testClearedWindowSaysWhy() {
    TablesView view;
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    view.SetTables(nullptr, QString(), QStringLiteral("No database scanned yet."));
    QCOMPARE(view.model()->rowCount(), 0);
    QCOMPARE(view.status(), QStringLiteral("No database scanned yet."));
    std::unique_ptr<QMimeData> data(view.CopyData());
    QVERIFY(data->text().isEmpty());
  }

 private:
  TableCensus census_;
};

}  // namespace pagelore

QTEST_MAIN(pagelore::TablesViewTest)
#include "tables_view_test.moc"
