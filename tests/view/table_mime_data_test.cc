/*
 * Checks the clipboard object that offers the statistics table in four formats and renders one
 * only when it is asked for. Each request calls a function for the state to render, so what a
 * reader gets depends on the table, column order and separators of that moment, or is empty when
 * the function has none to give. The text and RTF tests compare the rendered cells; the tree
 * stream tests write bytes, read them back, and feed the reader damaged ones.
 */
#include "view/table_mime_data.h"

#include <QtTest>
#include <string>
#include <vector>

namespace pagelore {

class TableMimeDataTest : public QObject {
  Q_OBJECT

 private slots:
  void testOffersFourFormatsInOrderAndRendersNothingAhead();
  void testRendersTextFormatsWhenAsked();
  void testRtfIsATableOfTheSameCells();
  void testTreeStreamRoundTrip();
  void testTreeStreamRejectsForeignBytes();
};

namespace {

// Index i is table row i. The twelve children add up to the total of 1000, so a count divided by
// ten is its percentage before rounding.
void FillSample(StatisticsTable& table) {
  const int32_t kCounts[] = {1000, 1, 0, 2, 100, 0, 1, 3, 10, 600, 20, 200, 63};
  for (size_t i = 0; i < kRowCount; ++i) table.row(i).Count = kCounts[i];
}

// The state points at the table, so the table must outlive it, and counts written later still
// show. Widths are indexed by column, not by display position.
TableRenderState SampleState(const StatisticsTable& table) {
  TableRenderState state;
  state.table = &table;
  state.column_order = {0, 1, 2, 3};
  state.column_widths = {200, 70, 100, 80};
  state.page_size = 4096;
  return state;
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // The search resumes one character on, so overlapping matches count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

void TableMimeDataTest::testOffersFourFormatsInOrderAndRendersNothingAhead() {
  StatisticsTable table;
  TableMimeData data([&table] { return SampleState(table); });
  QCOMPARE(data.formats(),
           QStringList({"application/x-pagelore-tree", "text/rtf", "text/csv", "text/plain"}));
  QVERIFY(data.hasText());
  QVERIFY(!data.hasHtml());
  QVERIFY(!data.hasFormat(QStringLiteral("text/plain;charset=utf-8")));
  QCOMPARE(data.render_count(), 0);
  QVERIFY(data.data(QStringLiteral("text/html")).isEmpty());
  // A format that is not offered gives empty bytes and does not count as a render.
  QCOMPARE(data.render_count(), 0);

  // Rows gone: nothing to render, and nothing read.
  TableMimeData orphan([] { return std::optional<TableRenderState>(); });
  QVERIFY(orphan.data(QStringLiteral("text/plain")).isEmpty());
  QCOMPARE(orphan.render_count(), 0);
}

void TableMimeDataTest::testRendersTextFormatsWhenAsked() {
  StatisticsTable table;
  TableRenderState state = SampleState(table);
  TableMimeData data([&state] { return state; });

  // Counted after the object was made: a paste shows the counts of its own moment.
  FillSample(table);
  const QByteArray plain = data.data(QStringLiteral("text/plain"));
  QCOMPARE(data.render_count(), 1);
  QCOMPARE(plain.toStdString(), RenderTableText(table, "\t", state.column_order, 4096, '.'));
  QVERIFY(plain.startsWith("Pages\t\tCount\t%\tmb\r\n"));
  QVERIFY(plain.endsWith("\tBlob Pages\t63\t6\t     0.25\r\n"));  // no NUL after the text
  QCOMPARE(data.text(), QString::fromLatin1(plain));

  table.row(12).Count = 64;
  QVERIFY(data.data(QStringLiteral("text/plain")).endsWith("\tBlob Pages\t64\t6\t     0.25\r\n"));

  const QByteArray csv = data.data(QStringLiteral("text/csv"));
  // The name holds a comma, so it is quoted while a comma separates fields; with ';' below it
  // stands bare.
  QVERIFY(csv.startsWith("Pages,,Count,%,mb\r\n\"Summary, Total pages\",,1000,100,     3.91\r\n"));

  state.decimal_separator = ',';
  state.list_separator = std::string(1, ';');  // not = ";": a false -Wrestrict in GCC 12
  state.column_order = {2, 0, 1, 3};
  const QByteArray moved = data.data(QStringLiteral("text/csv"));
  QVERIFY(moved.startsWith("%;Pages;;Count;mb\r\n100;Summary, Total pages;;1000;     3,91\r\n"));
  QVERIFY(moved.contains("\r\n0;;Header;1;     0,00\r\n"));
  // Three plain renders, the one by text() among them, and two CSV renders.
  QCOMPARE(data.render_count(), 5);  // text() renders too
}

void TableMimeDataTest::testRtfIsATableOfTheSameCells() {
  StatisticsTable table;
  FillSample(table);
  TableRenderState state = SampleState(table);
  state.column_order = {2, 0, 1, 3};
  TableMimeData data([&state] { return state; });
  const std::string rtf = data.data(QStringLiteral("text/rtf")).toStdString();

  QVERIFY(rtf.starts_with("{\\rtf1\\ansi"));
  QVERIFY(rtf.ends_with("}"));
  // A missing or extra brace would break the nesting of RTF groups.
  QCOMPARE(Occurrences(rtf, "{"), Occurrences(rtf, "}"));
  // A header line and 13 rows of 4 cells each.
  QCOMPARE(Occurrences(rtf, "\\trowd"), 14);
  QCOMPARE(Occurrences(rtf, "\\row\r\n"), 14);
  QCOMPARE(Occurrences(rtf, "\\cell\r\n"), 56);
  QCOMPARE(Occurrences(rtf, "\\intbl"), 56);
  // Cell right edges in twips, in display order: "%" 100 px, "Pages" 200, "Count" 70, "mb" 80.
  QCOMPARE(Occurrences(rtf, "\\cellx1500\\"), 14);
  // An edge is the sum of the widths so far at 15 twips a pixel: (100 + 200) x 15 = 4500. The
  // backslash ends the number, so 45000 would not match.
  QCOMPARE(Occurrences(rtf, "\\cellx4500\\"), 14);
  QCOMPARE(Occurrences(rtf, "\\cellx5550\\"), 14);
  QCOMPARE(Occurrences(rtf, "\\cellx6750\r\n"), 14);

  // The header line bold and in display order, figures right-aligned, children indented.
  QVERIFY(rtf.find("\\qr{\\b %}\\cell\r\n\\pard\\intbl\\ql{\\b Pages}\\cell\r\n") !=
          std::string::npos);
  QVERIFY(rtf.find("\\qr{100}\\cell\r\n\\pard\\intbl\\ql{Summary, Total pages}\\cell\r\n"
                   "\\pard\\intbl\\qr{1000}\\cell\r\n\\pard\\intbl\\qr{     3.91}\\cell\r\n") !=
          std::string::npos);
  // A child is indented by 270 twips, which is 18 pixels at 15 twips each.
  QVERIFY(rtf.find("\\qr{60}\\cell\r\n\\pard\\intbl\\ql\\li270{Record Pages}\\cell\r\n") !=
          std::string::npos);
}

void TableMimeDataTest::testTreeStreamRoundTrip() {
  StatisticsTable table;
  FillSample(table);
  TableRenderState state = SampleState(table);
  TableMimeData data([&state] { return state; });
  const std::optional<TreeStreamContents> read =
      ReadTreeStream(data.data(QStringLiteral("application/x-pagelore-tree")));
  QVERIFY(read.has_value());
  QCOMPARE(read->page_size, 4096);
  for (size_t row = 0; row < kRowCount; ++row) {
    QCOMPARE(read->rows[row].Kind, table.row(row).Kind);
    QCOMPARE(read->rows[row].Count, table.row(row).Count);
  }
}

void TableMimeDataTest::testTreeStreamRejectsForeignBytes() {
  StatisticsTable table;
  FillSample(table);
  const QByteArray good = WriteTreeStream(table, 4096);
  // Good bytes come to 14 + 13 x 9 = 131, and the row offsets below are counted from these two
  // sizes.
  constexpr int kHeaderBytes = 4 + 2 + 4 + 4;  // magic, version, page size, row count
  constexpr int kRowBytes = 1 + 4 + 4;         // level, kind, count

  struct Case {
    const char* what;
    QByteArray bytes;
  };
  std::vector<Case> cases = {
      {"empty", QByteArray()},
      {"cut short", good.left(good.size() - 1)},
      {"trailing byte", good + QByteArray(1, '\0')},
      {"plain text", QByteArray("Pages\t\tCount\t%\tmb\r\n")},
  };
  QByteArray magic = good;
  magic[0] = 'X';
  cases.push_back({"wrong magic", magic});
  QByteArray version = good;
  // The version takes bytes 4 and 5, high byte first, so this changes its low byte to 2.
  version[5] = 2;
  cases.push_back({"unknown version", version});
  QByteArray kinds = good;  // the Header and Write Ahead Log rows swapped
  // Swaps whole rows, bytes 23 to 31 with 32 to 40, so the length stays right and only the order
  // is wrong.
  for (int i = 0; i < kRowBytes; ++i) {
    std::swap(kinds[kHeaderBytes + kRowBytes + i], kinds[kHeaderBytes + 2 * kRowBytes + i]);
  }
  cases.push_back({"rows out of order", kinds});
  QByteArray negative = good;  // the high byte of the total row's count
  // The total's count starts at 14 + 1 + 4 = 19. Setting its top bit turns 1000 into a negative
  // number.
  negative[kHeaderBytes + 5] = char(0x80);
  cases.push_back({"negative count", negative});

  // The unchanged bytes must pass, or the refusals below would prove nothing.
  QVERIFY(ReadTreeStream(good).has_value());
  for (const Case& c : cases) {
    QVERIFY2(!ReadTreeStream(c.bytes).has_value(), c.what);
  }
}

}  // namespace pagelore

QTEST_MAIN(pagelore::TableMimeDataTest)
#include "table_mime_data_test.moc"
