// The thirteen rows of the statistics table, their cell texts, hints and text renderings.
#ifndef PAGELORE_STATS_STATISTICS_TABLE_H_
#define PAGELORE_STATS_STATISTICS_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "census/scan.h"

namespace pagelore {

// Names a row and a class of pages. Codes 1 to 10 equal the page type byte.
enum PageKind : int32_t {
  pkUnused = 0,
  pkHeader = 1,
  pkPageInventory = 2,
  pkTransactionInventory = 3,
  pkPointer = 4,
  pkData = 5,
  pkIndexRoot = 6,
  pkIndex = 7,
  pkBlob = 8,
  pkGenerator = 9,
  pkWriteAheadLog = 10,
  pkBad = 100,
  pkTotal = 1000,
};

// Type bytes from this one on have no row of their own and count as bad.
constexpr int kFirstUnknownType = 13;

// One row: its kind and the pages counted into it (32-bit signed).
struct TPageStat {
  int32_t Kind = 0;
  int32_t Count = 0;
};

// Columns in their initial display order.
enum Column : int { kPagesColumn = 0, kCountColumn = 1, kPercentColumn = 2, kMegabytesColumn = 3 };
constexpr int kColumns = 4;
constexpr std::array<int, kColumns> kInitialColumnOrder = {0, 1, 2, 3};
// The column captions, by column index.
const char* ColumnCaption(int column);

// The rows in table order: the total row (level 0), then its twelve children (level 1).
constexpr size_t kRowCount = 13;

class StatisticsTable {
 public:
  StatisticsTable();

  const TPageStat& row(size_t index) const { return rows_[index]; }
  TPageStat& row(size_t index) { return rows_[index]; }
  // 0 for the total row, 1 for its children.
  static int Level(size_t index) { return index == 0 ? 0 : 1; }

  TPageStat& TotalRow() { return rows_[0]; }
  TPageStat& FreeRow() { return rows_[free_row_]; }
  TPageStat& BadRow() { return rows_[bad_row_]; }
  const TPageStat& TotalRow() const { return rows_[0]; }
  const TPageStat& BadRow() const { return rows_[bad_row_]; }

  void ResetRowCounters();
  // Adds a page in use of type `type` (0 to 255, with 11 and 12 already taken as 8) to the
  // first row in table order that takes it. Returns false, counting nothing, if that row's
  // count would overflow.
  bool CountPageInRow(int type);
  // The row CountPageInRow would add a page of `type` to, or nullptr (11 and 12).
  TPageStat* RowTakingType(int type);
  // The census's page map rows: the numbers of the rows that take each type byte by the same
  // rule, and of the free row.
  PageRows Rows();
  // Sets every row's count to what `census` counted under its number (see Rows), the total
  // row to every page counted.
  void TakeCounts(const Census& census);

 private:
  std::array<TPageStat, kRowCount> rows_;
  // Positions, not pointers, so that a copied table names its own rows.
  size_t free_row_;
  size_t bad_row_;
};

// The name (column "Pages") and the unwrapped hint of a row of `kind`.
const char* RowName(int32_t kind);
std::string RowHint(int32_t kind);
// The hint as shown: wrapped at 80 characters with CR LF.
std::string WrappedRowHint(int32_t kind);

// Round(count / (T / 100)) in extended precision, ties to even; T is the total, or 1 when the
// total is 0 or less.
int64_t RowPercent(int32_t count, int32_t total);
// The figure of column "%" of `row`: 100 for the total row, else RowPercent of the total.
int64_t PercentOfTotal(const StatisticsTable& table, size_t row);
// The figure of column "mb" of `row`: its pages of `page_size` bytes in megabytes (MiB).
long double RowMegabytes(const StatisticsTable& table, size_t row, int32_t page_size);

// `text` in double quotes, each quote inside doubled: as CSV quotes a field and SQL a name.
std::string DoubleQuoted(const std::string& text);
// `text` as a field of a line whose fields are joined by `separator`: as it is, or
// DoubleQuoted when it holds the separator, a double quote, CR or LF (RFC 4180).
std::string QuotedField(const std::string& text, const std::string& separator);

// The text of one cell. `page_size` is the header's page size at the time of display.
std::string CellText(const StatisticsTable& table, size_t row, int column, int32_t page_size,
                     char decimal_separator);

// The table as text: a header line and one line per row, cells joined by `separator`, the
// main column indented by its level, every line ended by CR LF. `column_order` lists column
// indices in display order.
std::string RenderTableText(const StatisticsTable& table, const std::string& separator,
                            std::span<const int> column_order, int32_t page_size,
                            char decimal_separator);

// The list separator to use for CSV: the locale's when it is one character, else a comma.
std::string CsvSeparator(const std::string& locale_list_separator);

// Left edge of the percentage bar of a row in a cell spanning [cell_left, cell_right): the bar
// grows from the right edge by round(W x P / 100) pixels.
int32_t PercentBarLeft(int32_t count, int32_t total, int32_t cell_left, int32_t cell_right);

// Bar colour of a row's kind as 0xRRGGBB.
uint32_t BarColor(int32_t kind);
// The bad row's count cell when it has counted anything.
constexpr uint32_t kBadCellColor = 0xFF0000;

}  // namespace pagelore

#endif  // PAGELORE_STATS_STATISTICS_TABLE_H_
