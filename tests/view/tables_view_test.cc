// The Tables window over the committed Firebird 3 sample: largest first with indexes beneath,
// sorting by a column, every figure in the hover text, Copy as text and CSV.
#include <QHeaderView>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "census/consumer_pass.h"
#include "census/table_facts.h"
#include "census/table_tally.h"
#include "stats/statistics_table.h"
#include "view/space_view.h"
#include "view/tables_view.h"

namespace pagelore {

// Each test builds its own view and reads the results back from the model's cells and roles, from
// the view's signals or from its copied data. The expected figures come from the census itself, so
// most checks hold the window to the analysis and not to numbers written down here.
class TablesViewTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the tests. A failure here makes Qt Test skip them all, so none runs on a
  // census that could not be filled.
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
    // The largest unsigned value, so the first row passes whatever its size.
    qulonglong previous = ~0ull;
    int with_indexes = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
      // The sort role holds the number behind the cell's text, so the order is compared by value
      // and not as digits.
      const qulonglong pages =
          model->item(r, TablesView::kPages)->data(TablesView::kSortRole).toULongLong();
      QVERIFY(pages <= previous);
      previous = pages;
      // Index rows are children of the table's first cell, so that cell's row count is its number
      // of indexes.
      with_indexes += model->item(r, 0)->rowCount() > 0;
    }
    QVERIFY(with_indexes > 10);
    // Each table's records, as its figures count them; none on an index's row.
    int with_records = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
      // Rows stand in order of size, so a row's number says nothing about its table; the relation
      // id kept on the name cell leads back to the census entry.
      const auto id =
          static_cast<uint16_t>(model->item(r, 0)->data(TablesView::kRelationRole).toUInt());
      const uint64_t records = census_.Tables().at(id).records.records;
      QCOMPARE(model->item(r, TablesView::kRecords)->text(), QString::number(records));
      with_records += records > 0;
      if (model->item(r, 0)->rowCount() > 0) {
        QVERIFY(model->item(r, 0)->child(0, TablesView::kRecords)->text().isEmpty());
      }
    }
    // Without this the loop would pass on a census where every record count is zero.
    QVERIFY(with_records > 10);
    // Every figure in the hover text, of a table and of an index.
    const QStandardItem* first = model->item(0, 0);
    QVERIFY(first->toolTip().contains(QStringLiteral("Primary pointer page: ")));
    QVERIFY(first->toolTip().contains(QStringLiteral("Fill distribution:")));
    QStandardItem* with_index = nullptr;
    // Stops at the first table that has an index and takes the name cell of its first one.
    for (int r = 0; r < model->rowCount() && with_index == nullptr; ++r) {
      if (model->item(r, 0)->rowCount() > 0) with_index = model->item(r, 0)->child(0, 0);
    }
    QVERIFY(with_index != nullptr);
    QVERIFY(with_index->toolTip().contains(QStringLiteral("Clustering factor: ")));
  }

  // The names take the room the figures leave: the longest system table's name is shown whole.
  void testNamesAreNotCutShort() {
    TablesView view;
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    view.show();
    // The name column's width depends on the laid-out window, so the sections are measured only
    // once it is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTreeView* tree = view.tree();
    int widest = 0;
    for (int r = 0; r < view.model()->rowCount(); ++r) {
      widest =
          std::max(widest, tree->fontMetrics().horizontalAdvance(view.model()->item(r, 0)->text()));
    }
    QVERIFY(widest > 0);
    // A name is drawn one indentation step in from the column's edge, so the section has to hold
    // the step as well as the widest name.
    QVERIFY2(tree->header()->sectionSize(TablesView::kName) >= widest + tree->indentation(),
             qPrintable(QStringLiteral("%1 < %2")
                            .arg(tree->header()->sectionSize(TablesView::kName))
                            .arg(widest)));
    // Every figure's column shows the header's label whole.
    for (int c = TablesView::kPages; c < TablesView::kColumnCount; ++c) {
      const QString label = view.model()->headerData(c, Qt::Horizontal).toString();
      QVERIFY(tree->header()->sectionSize(c) >
              tree->header()->fontMetrics().horizontalAdvance(label));
    }
  }

  void testSortsByNameAndBack() {
    TablesView view;
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    view.tree()->sortByColumn(TablesView::kName, Qt::AscendingOrder);
    QStandardItemModel* model = view.model();
    // Starts at 1 because each row is compared with the one before it; equal names are allowed.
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
    // The leading line break ties the match to the start of a line, and shows that lines end in CR
    // LF. A table is at level 2 and an index beneath it at level 3.
    QVERIFY(csv.contains("\r\ntable,RDB$RELATIONS,2,"));
    QVERIFY(csv.contains("\r\nindex,RDB$INDEX_0,3,"));
  }

  // The pages counted while reading end where the full analysis's pages in use do, table by
  // table and index by index; the rows they made give way to the named ones at the end, with
  // the totals the analysis gives (blobs in, the index root page out).
  void testTallyWhileReadingThenTheAnalysis() {
    TableTally tally;
    std::string error;
    QVERIFY2(ReadPagesInto(PAGELORE_SAMPLES_DIR "/sample.fdb", false, tally, &error),
             error.c_str());
    // Equal sizes, with every census id then found in the tally, mean that both hold the same set
    // of tables. An id absent from the tally makes at() throw.
    QCOMPARE(tally.Tables().size(), census_.Tables().size());
    for (const auto& [id, facts] : census_.Tables()) {
      const TableTallyCounts& t = tally.Tables().at(id);
      QCOMPARE(t.pointer_pages, facts.pointer_pages_in_use);
      // The census keeps a page number here, with 0 for none, while the tally keeps a count; any
      // number other than 0 therefore stands for one page.
      QCOMPARE(t.index_root_pages, facts.index_root_page ? 1u : 0u);
      QCOMPARE(t.data_pages, facts.data_pages_in_use);
      for (const IndexFacts& index : facts.indexes) {
        uint64_t pages = 0;
        for (uint64_t n : index.pages_by_level) pages += n;
        // index_pages is addressed by index id and may end before this one. With three entries,
        // index 3 has no slot, and its count is taken as 0, which the census must then agree with.
        QCOMPARE(index.id < t.index_pages.size() ? t.index_pages[index.id] : 0, pages);
      }
    }
    TablesView view;
    view.ShowTally(tally, QStringLiteral("sample.fdb"));
    view.ShowTally(tally, QStringLiteral("sample.fdb"));  // updated in place, not doubled
    QStandardItemModel* model = view.model();
    QCOMPARE(model->rowCount(), static_cast<int>(tally.Tables().size()));
    // Rows made from the tally go by "relation " and not by the table's name; the same check is
    // turned round after SetTables().
    QVERIFY(model->item(0, 0)->text().startsWith(QStringLiteral("relation ")));
    QVERIFY(view.status().contains(QStringLiteral("100 %")));
    // The same view goes from tally to census, so the row count below also shows that no tally row
    // is left beside the named ones.
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    QCOMPARE(model->rowCount(), static_cast<int>(census_.Tables().size()));
    QVERIFY(!model->item(0, 0)->text().startsWith(QStringLiteral("relation ")));
    bool blobs_counted = false;
    for (int r = 0; r < model->rowCount(); ++r) {
      const auto id =
          static_cast<uint16_t>(model->item(r, 0)->data(TablesView::kRelationRole).toUInt());
      const TableFacts& facts = census_.Tables().at(id);
      // The total of the owned pages takes in blobs, which the tally comparison above does not
      // look at.
      QCOMPARE(model->item(r, TablesView::kPages)->data(TablesView::kSortRole).toULongLong(),
               facts.owned.Total());
      blobs_counted |= facts.owned.blob > 0;
    }
    // If no table in the sample owned blob pages, the totals would match whether or not blobs were
    // counted.
    QVERIFY(blobs_counted);
  }

  // A bar is made of the row's page kinds and adds up to its pages: a table's data, pointer,
  // blob and index pages; an index's pages.
  void testBarsInThePageKinds() {
    TablesView view;
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    QStandardItemModel* model = view.model();
    // A failed QVERIFY or QCOMPARE in here returns from the lambda only: the test is marked as
    // failed, but the loops that call it go on to the next row.
    const auto check = [](const QStandardItem* pages_cell, const QStandardItem* bar_cell,
                          const QList<int>& kinds) {
      const QVariantList parts = bar_cell->data(TablesView::kBarRole).toList();
      qulonglong sum = 0;
      // The list is flat, a kind followed by its page count: data, 5, index, 2 makes a bar of 7
      // pages. The bound skips a last kind that has no count. An empty list adds up to 0, so it
      // passes only for a row without pages.
      for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QVERIFY(kinds.contains(parts[i].toInt()));
        sum += parts[i + 1].toULongLong();
      }
      QCOMPARE(sum, pages_cell->data(TablesView::kSortRole).toULongLong());
    };
    const QList<int> table_kinds{pkData, pkPointer, pkBlob, pkIndex};  // drawing order
    bool blob_drawn = false;
    for (int r = 0; r < model->rowCount(); ++r) {
      QStandardItem* name = model->item(r, 0);
      check(model->item(r, TablesView::kPages), model->item(r, TablesView::kPercent), table_kinds);
      const QVariantList parts =
          model->item(r, TablesView::kPercent)->data(TablesView::kBarRole).toList();
      // Even positions hold the kinds, so the counts between them are never taken for one.
      for (qsizetype i = 0; i < parts.size(); i += 2) blob_drawn |= parts[i].toInt() == pkBlob;
      for (int c = 0; c < name->rowCount(); ++c) {
        check(name->child(c, TablesView::kPages), name->child(c, TablesView::kPercent), {pkIndex});
      }
    }
    QVERIFY(blob_drawn);
    // The largest table's bar has to begin with its data pages, in keeping with the order of the
    // kinds above.
    QCOMPARE(model->item(0, TablesView::kPercent)->data(TablesView::kBarRole).toList().value(0),
             QVariant(static_cast<int>(pkData)));
  }

  // A table or an index picked in the list gives its pages for the page map; the space section
  // adds up to the file, and its unowned line gives the pages nothing owns.
  void testPickedPagesAndWhereTheSpaceIs() {
    TableCensus owners;
    // Turned on before the pages are read; census_ is filled without this call, so the test reads
    // the sample into a census of its own.
    owners.KeepOwners(true);
    std::string error;
    QVERIFY2(ReadPagesInto(PAGELORE_SAMPLES_DIR "/sample.fdb", false, owners, &error),
             error.c_str());
    TablesView view;
    view.SetTables(&owners, QStringLiteral("sample.fdb"));
    std::vector<std::vector<uint32_t>> picked;
    // Each emission is kept as an entry of its own, so the size of the list shows how often the
    // signal came and not just what it last carried.
    connect(&view, &TablesView::PagesPicked,
            [&picked](const std::vector<uint32_t>& pages) { picked.push_back(pages); });

    QStandardItemModel* model = view.model();
    QStandardItem* table = model->item(0, 0);  // the largest, with indexes
    const auto id = static_cast<uint16_t>(table->data(TablesView::kRelationRole).toUInt());
    view.tree()->setCurrentIndex(table->index());
    // One change of the current row must give exactly one signal.
    QCOMPARE(picked.size(), size_t{1});
    QVERIFY(!picked.back().empty());
    QCOMPARE(picked.back(), owners.PagesOf(id));
    // The std::includes check further down relies on ascending page numbers.
    QVERIFY(std::is_sorted(picked.back().begin(), picked.back().end()));
    // A copy, since the next signal makes back() another entry and may move the list's storage.
    const std::vector<uint32_t> table_pages = picked.back();

    QVERIFY(table->rowCount() > 0);
    QStandardItem* index = table->child(0, 0);
    view.tree()->setCurrentIndex(index->index());
    QCOMPARE(picked.size(), size_t{2});
    QVERIFY(!picked.back().empty());
    // An index id has a meaning only within its table, so the pages are asked for by both ids.
    QCOMPARE(
        picked.back(),
        owners.PagesOf(id, static_cast<uint8_t>(index->data(TablesView::kIndexRole).toUInt())));
    // The index's pages must be among those its table gave.
    QVERIFY(std::includes(table_pages.begin(), table_pages.end(), picked.back().begin(),
                          picked.back().end()));

    QTreeWidget* space = view.space()->tree();
    QTreeWidgetItem* total = nullptr;
    QTreeWidgetItem* unowned = nullptr;
    // The lines are found by their text, so a changed label leaves the pointer null and fails the
    // check below.
    for (int i = 0; i < space->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = space->topLevelItem(i);
      if (item->text(0) == QStringLiteral("Total")) total = item;
      if (item->text(0) == QStringLiteral("In use, owned by nothing")) unowned = item;
    }
    QVERIFY(total != nullptr && unowned != nullptr);
    QCOMPARE(total->text(1), QString::number(owners.PageCount()));
    // A line picked in the space section comes out through the same PagesPicked signal as a row of
    // the tree.
    space->setCurrentItem(unowned);
    QCOMPARE(picked.back(), owners.UnownedPages());
  }

  void testClearedWindowSaysWhy() {
    TablesView view;
    // Filled first, since an empty model would prove nothing in a view that never had rows.
    view.SetTables(&census_, QStringLiteral("sample.fdb"));
    view.SetTables(nullptr, QString(), QStringLiteral("No database scanned yet."));
    QCOMPARE(view.model()->rowCount(), 0);
    QCOMPARE(view.status(), QStringLiteral("No database scanned yet."));
    // CopyData() still has to return an object when there is nothing to copy, as its text is read
    // without a null check.
    std::unique_ptr<QMimeData> data(view.CopyData());
    QVERIFY(data->text().isEmpty());
  }

 private:
  // Filled once in initTestCase() and used by every test except the one that keeps owners. The
  // views get its address, and as locals of the tests they are gone before it is.
  TableCensus census_;
};

}  // namespace pagelore

QTEST_MAIN(pagelore::TablesViewTest)
#include "tables_view_test.moc"
