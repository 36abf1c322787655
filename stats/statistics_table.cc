#include "stats/statistics_table.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "stats/fixed_point.h"
#include "stats/scan_text.h"
#include "stats/word_wrap.h"

namespace pagelore {

namespace {

struct RowInfo {
  int32_t kind;
  const char* name;
  const char* hint;  // the bad row's hint ends with the maker's address, added below
};

// Table order; also the order of display and of every rendering.
static_assert(kRowCount <= PageMap::kRows, "every row needs a number in the page map");

// The total row has to stay first: TotalRow, Level and TakeCounts all take index 0 for it.
constexpr RowInfo kRows[kRowCount] = {
    {pkTotal, "Summary, Total pages", "Total pages in database."},
    {pkHeader, "Header", "Database header page"},
    {pkWriteAheadLog, "Write Ahead Log",
     "Write ahead log; Firebird 3 and later use these pages for change numbers (SCN)"},
    {pkGenerator, "Generator Pages", "Generator pages"},
    {pkUnused, "Unused (free)",
     "Free pages. Can be reused by server for any kind of new information being stored"},
    {pkBad, "Bad Pages",
     "Used pages that can not be identified as data, index or other type of IB/FB page. "
     "Identifies that database is corrupted - ask "},
    {pkPageInventory, "Page Inventory Pages",
     "Pages holding information about free and used pages in database"},
    {pkTransactionInventory, "Transaction Inventory Pages",
     "Pages with transaction state information"},
    {pkPointer, "Pointer Pages", "Data pointer pages"},
    {pkData, "Record Pages", "Data pages with records, versions, etc"},
    {pkIndexRoot, "Index Root Pages",
     "Pages with information about indices for particular table. Usually there are as many "
     "index root pages as tables count in database"},
    {pkIndex, "Index Pages", "Pages that holding index information - keys, pointers, etc."},
    {pkBlob, "Blob Pages", "Blob pages. "},
};

const RowInfo* FindRow(int32_t kind) {
  for (const RowInfo& info : kRows) {
    if (info.kind == kind) return &info;
  }
  return nullptr;
}

constexpr const char* kCaptions[kColumns] = {"Pages", "Count", "%", "mb"};

// Round to nearest, ties to even, whatever rounding mode the caller left set.
long double RoundHalfEven(long double value) {
  // nearbyint follows the current rounding mode, so the mode is set for this one call and then put
  // back. Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return rounded;
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

}  // namespace

const char* ColumnCaption(int column) {
  return column >= 0 && column < kColumns ? kCaptions[column] : "";
}

StatisticsTable::StatisticsTable() {
  for (size_t i = 0; i < kRowCount; ++i) rows_[i] = TPageStat{kRows[i].kind, 0};
  // The kinds must be in place before RowTakingType can search them. 255 serves as a type byte
  // from kFirstUnknownType on, so the second search ends at the bad row.
  free_row_ = static_cast<size_t>(RowTakingType(pkUnused) - rows_.data());
  bad_row_ = static_cast<size_t>(RowTakingType(255) - rows_.data());
}

void StatisticsTable::ResetRowCounters() {
  for (TPageStat& r : rows_) r.Count = 0;
}

// Types from 13 on go to the bad row, the others to the row whose kind equals the type. No row has
// kind 11 or 12, so those two give nullptr.
TPageStat* StatisticsTable::RowTakingType(int type) {
  for (TPageStat& r : rows_) {
    if ((type >= kFirstUnknownType && r.Kind == pkBad) ||
        (type < kFirstUnknownType && r.Kind == type)) {
      return &r;
    }
  }
  return nullptr;
}

// The total row is left alone, since its kind, 1000, never matches a type below 13; a caller that
// counts this way has to raise TotalRow itself.
bool StatisticsTable::CountPageInRow(int type) {
  TPageStat* r = RowTakingType(type);
  if (r == nullptr || r->Count == std::numeric_limits<int32_t>::max()) return false;
  ++r->Count;
  return true;
}

PageRows StatisticsTable::Rows() {
  PageRows rows;
  rows.free = static_cast<uint8_t>(free_row_);
  // A row's number is its distance from the start of rows_. Types 11 and 12 have no row and get 0,
  // the number of the total row, which TakeCounts passes over.
  for (int t = 0; t < 256; ++t) {
    TPageStat* r = RowTakingType(t);
    rows.in_use[static_cast<size_t>(t)] = static_cast<uint8_t>(r ? r - rows_.data() : 0);
  }
  return rows;
}

void StatisticsTable::TakeCounts(const Census& census) {
  // The census refuses files of more than 2^31 - 1 pages, so every count fits.
  uint32_t total = 0;
  for (size_t i = 0; i < kRowCount; ++i) {
    if (i == 0) continue;  // the total row takes no page of its own
    rows_[i].Count = static_cast<int32_t>(census.row_count(i));
    total += census.row_count(i);
  }
  rows_[0].Count = static_cast<int32_t>(total);
}

const char* RowName(int32_t kind) {
  const RowInfo* info = FindRow(kind);
  return info ? info->name : "";
}

std::string RowHint(int32_t kind) {
  const RowInfo* info = FindRow(kind);
  if (info == nullptr) return {};
  std::string hint = info->hint;
  if (kind == pkBad) hint += kMakerWebAddress;
  return hint;
}

std::string WrappedRowHint(int32_t kind) {
  return WrapText(RowHint(kind), 80);
}

int64_t RowPercent(int32_t count, int32_t total) {
  // A total of 0 becomes 1, so an empty table gives 0 instead of dividing by zero. With a total of
  // 3, a count of 1 gives 33 and a count of 2 gives 67; rows are rounded one by one, so the column
  // need not add up to 100.
  const long double t = total > 0 ? total : static_cast<long double>(total) + 1;
  return static_cast<int64_t>(RoundHalfEven(static_cast<long double>(count) / (t / 100)));
}

int64_t PercentOfTotal(const StatisticsTable& table, size_t row) {
  const TPageStat& r = table.row(row);
  // The total row is 100 even when no page was counted, where RowPercent would give 0.
  return r.Kind == pkTotal ? 100 : RowPercent(r.Count, table.TotalRow().Count);
}

long double RowMegabytes(const StatisticsTable& table, size_t row, int32_t page_size) {
  // The count is widened first, so the product is not formed in 32 bits: 2560 pages of 8192 bytes
  // give 20.
  return static_cast<long double>(table.row(row).Count) / 1024 / 1024 * page_size;
}

std::string DoubleQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string QuotedField(const std::string& text, const std::string& separator) {
  if (text.find(separator) == std::string::npos &&
      text.find_first_of("\"\r\n") == std::string::npos) {
    return text;
  }
  return DoubleQuoted(text);
}

std::string CellText(const StatisticsTable& table, size_t row, int column, int32_t page_size,
                     char decimal_separator) {
  const TPageStat& r = table.row(row);
  switch (column) {
    case kPagesColumn:
      return RowName(r.Kind);
    case kCountColumn:
      return std::to_string(r.Count);
    case kPercentColumn:
      return std::to_string(PercentOfTotal(table, row));
    case kMegabytesColumn:
      return FormatFixed2(RowMegabytes(table, row, page_size), 9, decimal_separator);
    default:
      return {};
  }
}

std::string RenderTableText(const StatisticsTable& table, const std::string& separator,
                            std::span<const int> column_order, int32_t page_size,
                            char decimal_separator) {
  constexpr int kDeepestLevel = 1;  // the whole table: the total row's children
  std::string text;
  for (size_t i = 0; i < column_order.size(); ++i) {
    const int column = column_order[i];
    text += ColumnCaption(column);
    if (i + 1 < column_order.size()) {
      if (column == kPagesColumn) text += Repeat(separator, kDeepestLevel);
      text += separator;
    }
  }
  text += "\r\n";
  for (size_t row = 0; row < kRowCount; ++row) {
    const int level = StatisticsTable::Level(row);
    for (size_t i = 0; i < column_order.size(); ++i) {
      const int column = column_order[i];
      const std::string cell =
          QuotedField(CellText(table, row, column, page_size, decimal_separator), separator);
      if (column == kPagesColumn) {
        // The main column takes a field for each level, one of them empty, so that the columns
        // after it line up. With ";" the total row starts "name;;count" and a child row
        // ";name;count".
        text += Repeat(separator, level) + cell + Repeat(separator, kDeepestLevel - level);
      } else {
        text += cell;
      }
      if (i + 1 < column_order.size()) text += separator;
    }
    text += "\r\n";
  }
  return text;
}

std::string CsvSeparator(const std::string& locale_list_separator) {
  // The size is in bytes, so an empty or multi-byte separator gives the comma too.
  return locale_list_separator.size() == 1 ? locale_list_separator : ",";
}

int32_t PercentBarLeft(int32_t count, int32_t total, int32_t cell_left, int32_t cell_right) {
  // 64-bit arithmetic keeps the width and its product with the percentage from overflowing. The
  // bar is drawn from the rounded percentage: 1 of 3 is 33, which in a cell from 100 to 150 is
  // 16.5 pixels, rounded to 16, so the left edge is 134.
  const int64_t width = int64_t{cell_right} - cell_left;
  const int64_t percent = RowPercent(count, total);
  const long double bar = RoundHalfEven(static_cast<long double>(width * percent) / 100);
  return static_cast<int32_t>(int64_t{cell_right} - static_cast<int64_t>(bar));
}

uint32_t BarColor(int32_t kind) {
  switch (kind) {
    case pkUnused:
      return 0xFFFFD9;
    case pkTransactionInventory:
      return 0xFFD7FF;
    case pkData:
      return 0xA6CAF0;
    case pkIndex:
      return 0xC0DCC0;
    case pkBlob:
      return 0xFFB895;
    case pkBad:
      return 0xFF0000;
    default:
      return 0xD7D7D7;
  }
}

}  // namespace pagelore
