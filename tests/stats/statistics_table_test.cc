/*
 * Checks the table of page counts that a scan fills and the texts, hints and bars derived from it.
 * Rows are reached by position but hints and colours by kind, and the two numberings differ. Most
 * tests write counts straight into the rows and compare what CellText or RenderTableText makes of
 * them with a given page size and decimal separator. Percentages depend on the total row, which
 * counting a page does not update, so these tests set it themselves.
 */
#include "stats/statistics_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace pagelore {
namespace {

TEST(StatisticsTableTest, RowsInTableOrder) {
  StatisticsTable table;
  // Position and kind are different numbers: the total is row 0 with kind 1000, free pages are row
  // 4 with kind 0, and bad pages are row 5 with kind 100. The later tests rely on these positions.
  const int32_t kKinds[] = {1000, 1, 10, 9, 0, 100, 2, 3, 4, 5, 6, 7, 8};
  for (size_t i = 0; i < kRowCount; ++i) EXPECT_EQ(table.row(i).Kind, kKinds[i]);
  EXPECT_EQ(table.FreeRow().Kind, pkUnused);
  EXPECT_EQ(table.BadRow().Kind, pkBad);
  // Comparing addresses proves that both names reach one object, not two equal rows.
  EXPECT_EQ(&table.TotalRow(), &table.row(0));
}

// Regression: a copied or assigned table's FreeRow and BadRow named the source's rows (a
// dangling reference once the source was gone).
TEST(StatisticsTableTest, CopiesNameTheirOwnRows) {
  StatisticsTable copy;
  {
    // The source dies at the end of this block, before the copy is written to. A reference still
    // bound to it would leave rows 4 and 5 of the copy at 0.
    StatisticsTable source;
    copy = source;
  }
  copy.FreeRow().Count = 5;
  copy.BadRow().Count = 7;
  EXPECT_EQ(copy.row(4).Count, 5);
  EXPECT_EQ(copy.row(5).Count, 7);
  // Copy construction is a separate path from the assignment above, so it is checked by address
  // too.
  const StatisticsTable constructed(copy);
  EXPECT_EQ(&constructed.BadRow(), &constructed.row(5));
}

TEST(StatisticsTableTest, EveryTypeIsTakenByExactlyOneRow) {
  StatisticsTable table;
  for (int t = 0; t < 256; ++t) {
    if (t == 11 || t == 12) {
      EXPECT_FALSE(table.CountPageInRow(t));  // the scan takes them as 8 first
      continue;
    }
    EXPECT_TRUE(table.CountPageInRow(t));
  }
  // Types 0 to 10 have a row each and 11 and 12 are refused, so the remaining 243 values, 13 to
  // 255, all land in the bad row.
  EXPECT_EQ(table.BadRow().Count, 256 - 13);
  EXPECT_EQ(table.TotalRow().Count, 0);
  for (int32_t kind = 0; kind <= 10; ++kind) EXPECT_EQ(table.RowTakingType(kind)->Count, 1);
  // This count is already the largest int32_t, so one more page of type 9 must be refused rather
  // than overflow.
  table.row(3).Count = 2147483647;  // generator pages
  EXPECT_FALSE(table.CountPageInRow(9));
  table.ResetRowCounters();
  for (size_t i = 0; i < kRowCount; ++i) EXPECT_EQ(table.row(i).Count, 0);
}

TEST(StatisticsTableTest, CellTexts) {
  StatisticsTable table;
  // Before any scan: percentages divide by (0 + 1) / 100.
  EXPECT_EQ(CellText(table, 0, kPercentColumn, 0, '.'), "100");
  EXPECT_EQ(CellText(table, 4, kPercentColumn, 0, '.'), "0");
  // The text is padded on the left to nine characters, and a page size of 0 simply gives zero
  // megabytes.
  EXPECT_EQ(CellText(table, 4, kMegabytesColumn, 0, '.'), "     0.00");
  EXPECT_EQ(CellText(table, 4, kPagesColumn, 0, '.'), "Unused (free)");

  // With a total of 200 each page is half a percent, so odd counts fall exactly on a tie: 3 pages
  // are 1.5 and print 2, and 5 pages are 2.5 and also print 2.
  table.TotalRow().Count = 200;
  struct Case {
    int32_t count;
    const char* percent;
  };
  // 0.5, 1.5 and 2.5 exactly: ties go to even.
  const Case kCases[] = {{1, "0"}, {3, "2"}, {5, "2"}, {7, "4"}, {200, "100"}, {0, "0"}};
  for (const Case& c : kCases) {
    table.row(9).Count = c.count;
    EXPECT_EQ(CellText(table, 9, kPercentColumn, 4096, '.'), c.percent) << c.count;
    EXPECT_EQ(CellText(table, 9, kCountColumn, 4096, '.'), std::to_string(c.count));
  }
  // 256 pages of 4096 bytes are 1048576 bytes, exactly one megabyte.
  table.row(9).Count = 256;
  EXPECT_EQ(CellText(table, 9, kMegabytesColumn, 4096, '.'), "     1.00");
  // 32 * 4096 / 1048576 is exactly 0.125 and prints 0,13, so this column does not round ties to
  // even as the percent column does.
  table.row(9).Count = 32;
  EXPECT_EQ(CellText(table, 9, kMegabytesColumn, 4096, ','), "     0,13");
  // A negative page size keeps its sign: 32 * -32768 is -1048576 bytes.
  EXPECT_EQ(CellText(table, 9, kMegabytesColumn, -32768, '.'), "    -1.00");
}

TEST(StatisticsTableTest, Hints) {
  EXPECT_EQ(WrappedRowHint(pkIndexRoot),
            "Pages with information about indices for particular table. Usually there are as "
            "\r\nmany index root pages as tables count in database");
  EXPECT_EQ(WrappedRowHint(pkBad),
            "Used pages that can not be identified as data, index or other type of IB/FB "
            "\r\npage. Identifies that database is corrupted - ask www.vorlane.example");
  // A hint of exactly 80 characters still stays on one line.
  EXPECT_EQ(RowHint(pkUnused).size(), 80u);
  EXPECT_EQ(WrappedRowHint(pkUnused), RowHint(pkUnused));
  for (int32_t kind : {1000, 1, 10, 9, 2, 3, 4, 5, 7, 8}) {
    EXPECT_EQ(WrappedRowHint(kind), RowHint(kind)) << kind;
  }
  EXPECT_EQ(RowHint(pkBlob), "Blob pages. ");
}

StatisticsTable SampleTable() {
  StatisticsTable table;
  // The counts are in row order, and those after the first add up to its 1000, so ten pages make
  // one percent.
  const int32_t kCounts[] = {1000, 1, 0, 2, 100, 0, 1, 3, 10, 600, 20, 200, 63};
  for (size_t i = 0; i < kRowCount; ++i) table.row(i).Count = kCounts[i];
  return table;
}

TEST(StatisticsTableTest, RendersTheTabTableByteForByte) {
  // The main column takes two fields. The total row puts its caption in the first and leaves the
  // second empty, and the other rows do the reverse, which indents them. For the total, 1000 *
  // 4096 / 1048576 is 3.90625, printed as 3.91.
  const std::string text = RenderTableText(SampleTable(), "\t", kInitialColumnOrder, 4096, '.');
  EXPECT_EQ(text,
            "Pages\t\tCount\t%\tmb\r\n"
            "Summary, Total pages\t\t1000\t100\t     3.91\r\n"
            "\tHeader\t1\t0\t     0.00\r\n"
            "\tWrite Ahead Log\t0\t0\t     0.00\r\n"
            "\tGenerator Pages\t2\t0\t     0.01\r\n"
            "\tUnused (free)\t100\t10\t     0.39\r\n"
            "\tBad Pages\t0\t0\t     0.00\r\n"
            "\tPage Inventory Pages\t1\t0\t     0.00\r\n"
            "\tTransaction Inventory Pages\t3\t0\t     0.01\r\n"
            "\tPointer Pages\t10\t1\t     0.04\r\n"
            "\tRecord Pages\t600\t60\t     2.34\r\n"
            "\tIndex Root Pages\t20\t2\t     0.08\r\n"
            "\tIndex Pages\t200\t20\t     0.78\r\n"
            "\tBlob Pages\t63\t6\t     0.25\r\n");
}

TEST(StatisticsTableTest, RendersCsvAndMovedColumns) {
  const StatisticsTable table = SampleTable();
  EXPECT_EQ(RenderTableText(table, ",", kInitialColumnOrder, 4096, '.'),
            "Pages,,Count,%,mb\r\n"
            "\"Summary, Total pages\",,1000,100,     3.91\r\n"
            ",Header,1,0,     0.00\r\n"
            ",Write Ahead Log,0,0,     0.00\r\n"
            ",Generator Pages,2,0,     0.01\r\n"
            ",Unused (free),100,10,     0.39\r\n"
            ",Bad Pages,0,0,     0.00\r\n"
            ",Page Inventory Pages,1,0,     0.00\r\n"
            ",Transaction Inventory Pages,3,0,     0.01\r\n"
            ",Pointer Pages,10,1,     0.04\r\n"
            ",Record Pages,600,60,     2.34\r\n"
            ",Index Root Pages,20,2,     0.08\r\n"
            ",Index Pages,200,20,     0.78\r\n"
            ",Blob Pages,63,6,     0.25\r\n");

  // "%" dragged to the front: the extra separator still follows "Pages".
  const std::vector<int> moved = {2, 0, 1, 3};
  // The order lists column numbers from left to right: 0 is the main column, 1 the count, 2 the
  // percentage and 3 the megabytes.
  const std::string text = RenderTableText(table, "\t", moved, 4096, '.');
  // The inner find stops at the first line end and + 2 steps over it, so the outer one finds the
  // second and the substring is the first two lines.
  EXPECT_EQ(text.substr(0, text.find("\r\n", text.find("\r\n") + 2) + 2),
            "%\tPages\t\tCount\tmb\r\n"
            "100\tSummary, Total pages\t\t1000\t     3.91\r\n");
  EXPECT_NE(text.find("\r\n0\t\tHeader\t1\t     0.00\r\n"), std::string::npos);

  // The main column last: nothing follows the header caption, the rows keep their padding.
  const std::vector<int> last = {1, 2, 3, 0};
  const std::string tail = RenderTableText(table, ";", last, 4096, ',');
  EXPECT_EQ(tail.substr(0, tail.find("\r\n") + 2), "Count;%;mb;Pages\r\n");
  // The total row ends in a separator because its empty second field now comes last.
  EXPECT_NE(tail.find("\r\n1000;100;     3,91;Summary, Total pages;\r\n"), std::string::npos);
  EXPECT_NE(tail.find("\r\n1;0;     0,00;;Header\r\n"), std::string::npos);

  // Quotes are doubled inside a quoted cell; a decimal comma clashes with a comma separator.
  const std::string comma = RenderTableText(table, ",", kInitialColumnOrder, 4096, ',');
  EXPECT_NE(comma.find(",1000,100,\"     3,91\"\r\n"), std::string::npos);
  // A single character is taken as it is, while an empty or longer text falls back to a comma.
  EXPECT_EQ(CsvSeparator(";"), ";");
  EXPECT_EQ(CsvSeparator(""), ",");
  EXPECT_EQ(CsvSeparator("ab"), ",");

  // One quoting rule for the copied table and the CSV output.
  const struct {
    const char* text;
    const char* separator;
    const char* field;
  } kFields[] = {
      {"Header", ",", "Header"},
      {"Summary, Total pages", ",", "\"Summary, Total pages\""},
      {"Summary, Total pages", ";", "Summary, Total pages"},
      {"say \"hi\"", "\t", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\t", "\"two\r\nlines\""},
      {"", ",", ""},
  };
  // A field is quoted if it holds the separator, a quote or a line break, so the same caption is
  // quoted with a comma and left plain with a semicolon.
  for (const auto& f : kFields) {
    EXPECT_EQ(QuotedField(f.text, f.separator), f.field) << f.text;
  }
}

TEST(StatisticsTableTest, PercentBars) {
  struct Case {
    int32_t count, total, left, right, bar_left;
  };
  // The bar is flush with the right edge and rounding happens twice, first to a whole percentage P
  // and then to whole pixels. For 3 of 8 in 0..100, P is 38, the bar is 38 pixels wide and its
  // left edge is 100 - 38 = 62.
  const Case kCases[] = {
      {0, 0, 10, 110, 110},    // nothing counted: no bar
      {50, 100, 10, 110, 60},  // half the cell
      {100, 100, 0, 99, 0},    // the whole cell
      {1, 8, 0, 100, 88},      // P = round(12.5) = 12
      {3, 8, 0, 100, 62},      // P = round(37.5) = 38
      {50, 100, 0, 25, 13},    // 12.5 pixels: ties to even, 12
      {30, 100, 0, 25, 17},    // 7.5 pixels: 8
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PercentBarLeft(c.count, c.total, c.left, c.right), c.bar_left)
        << c.count << "/" << c.total << " in " << c.left << ".." << c.right;
  }
  EXPECT_EQ(BarColor(pkUnused), 0xFFFFD9u);
  EXPECT_EQ(BarColor(pkBlob), 0xFFB895u);
  EXPECT_EQ(BarColor(pkTotal), 0xD7D7D7u);
}

}  // namespace
}  // namespace pagelore
