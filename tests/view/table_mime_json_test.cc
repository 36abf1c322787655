// The JSON report among the formats of a whole-table copy.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <optional>

#include "stats/machine_output.h"
#include "view/statistics_view.h"
#include "view/table_mime_data.h"

namespace pagelore {

// Both tests hand the view a source that reads a local optional by reference, so changing that
// local between calls plays the part of a scan that starts, ends or moves to another file. The
// captured local has to stay in scope for as long as the view may call the source.
class TableMimeJsonTest : public QObject {
  Q_OBJECT

 private slots:
  void testOfferedOnlyOnceAScanHasRun();
  void testRendersTheRowsOfTheMomentOfCopy();
};

namespace {

QJsonObject Parse(const QByteArray& bytes) {
  QJsonParseError error;
  // A failed parse leaves a null document whose object is empty, so the caller's comparisons fail
  // one by one and the warning shows the bytes at fault.
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) qWarning() << error.errorString() << bytes;
  return document.object();
}

// The status is left at its default, which the second test expects to come out as "complete". The
// sizes agree with each other: 64 pages of 4096 bytes are 262144 bytes, or 0.25 mb.
ScanReport CompleteScan() {
  ScanReport report;
  report.path = "/srv/db/employee.fdb";
  report.file_size = 4096 * 64;
  report.header = ReportHeader{4096, 12, 0, true, "Firebird 3.0"};
  report.size_line = "Page size: 4096. Database size:     0.25 mb";
  report.format_line = "Database format: ODS 12.0, Firebird 3.0";
  report.page_count = 64;
  return report;
}

}  // namespace

void TableMimeJsonTest::testOfferedOnlyOnceAScanHasRun() {
  StatisticsTable table;
  StatisticsTreeView view;
  view.BuildStatisticsTree(&table, [] { return 4096; });
  std::optional<ScanReport> scan;
  view.SetScanReportSource([&scan] { return scan; });

  std::unique_ptr<TableMimeData> before = view.CreateTableMimeData();
  QVERIFY(!before->hasFormat(QLatin1String(kJsonMimeType)));
  // Asking for the type although it is not offered must give empty data, not a half-filled report.
  QVERIFY(before->data(QLatin1String(kJsonMimeType)).isEmpty());

  scan = CompleteScan();
  std::unique_ptr<TableMimeData> after = view.CreateTableMimeData();
  // The four table formats keep their order; the report comes last.
  QCOMPARE(after->formats(), QStringList({"application/x-pagelore-tree", "text/rtf", "text/csv",
                                          "text/plain", "application/json"}));
  // Listing the formats must not render any of them.
  QCOMPARE(after->render_count(), 0);
}

// Regression: the report was put together when pasted, so a paste after the next scan gave
// that scan's rows under the copied file's name.
void TableMimeJsonTest::testRendersTheRowsOfTheMomentOfCopy() {
  StatisticsTable table;
  StatisticsTreeView view;
  view.BuildStatisticsTree(&table, [] { return 4096; });
  std::optional<ScanReport> scan = CompleteScan();
  view.SetScanReportSource([&scan] { return scan; });
  table.TotalRow().Count = 64;
  table.row(9).Count = 32;  // record pages
  table.BadRow().Count = 1;
  std::unique_ptr<TableMimeData> copy = view.CreateTableMimeData();
  // Nothing is rendered yet, so the figures checked below can come only from what was captured
  // when the copy was made.
  QCOMPARE(copy->render_count(), 0);

  // Another file counted after the copy was made changes nothing in it.
  table.ResetRowCounters();
  table.TotalRow().Count = 7;
  scan->path = "/srv/db/other.fdb";
  scan->status = ReportStatus::kRunning;
  const QJsonObject json = Parse(copy->data(QLatin1String(kJsonMimeType)));
  QCOMPARE(json.value("path").toString(), QStringLiteral("/srv/db/employee.fdb"));
  QCOMPARE(json.value("status").toString(), QStringLiteral("complete"));
  QCOMPARE(json.value("server").toString(), QStringLiteral("Firebird 3.0"));
  QCOMPARE(json.value("bad_pages").toInt(), 1);
  QCOMPARE(json.value("page_count").toInt(), 64);
  QCOMPARE(json.value("pages_read").toInt(), 64);
  const QJsonArray rows = json.value("rows").toArray();
  // The rows keep the table's own order: the total is first, and the row filled through row(9) is
  // at index 9.
  QCOMPARE(rows.size(), 13);
  QCOMPARE(rows[0].toObject().value("count").toInt(), 64);
  const QJsonObject data = rows[9].toObject();
  QCOMPARE(data.value("name").toString(), QStringLiteral("Record Pages"));
  // 32 record pages of 64 in total give 50.
  QCOMPARE(data.value("percent").toInt(), 50);
  QVERIFY(data.value("megabytes").isDouble());
  // 32 pages of 4096 bytes are 131072 bytes, or 0.125 mb, which is rounded to two decimals.
  QCOMPARE(data.value("megabytes").toDouble(), 0.13);
}

}  // namespace pagelore

QTEST_MAIN(pagelore::TableMimeJsonTest)
#include "table_mime_json_test.moc"
