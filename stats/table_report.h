// The per-table and per-index analysis in words and figures: the text report after the page
// table, CSV lines and the JSON "tables" array. Figures Firebird's statistics tool prints are
// worded and rounded as it prints them (integers, and "%.2f" of the same double it computes),
// so that they can be compared line by line; the figures of our own have lines and fields of
// their own.
#ifndef PAGELORE_STATS_TABLE_REPORT_H_
#define PAGELORE_STATS_TABLE_REPORT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "census/table_facts.h"

namespace pagelore {

// Which release's formulas the figures follow for the file's ODS, as the help says it:
// "Firebird 3.0" (ODS 12), "Firebird 4.0" (13.0), "Firebird 5.0" (13.1 and later).
std::string FormulaRelease(int32_t ods_major, int32_t ods_minor);

// `value` with two decimals as C's printf("%.2f") prints it, "." as decimal point.
std::string TwoDecimals(double value);

// A name as the text, CSV and the window show it. From ODS 14 (`qualified`), where tables and
// indexes live in schemas, quoted and after its schema as Firebird 6's tools print names
// ("PUBLIC"."ORDERS", a quote inside doubled); a name not read stays as it is.
std::string ShownName(const std::string& name, bool name_read, const std::string& schema,
                      bool qualified);

// One index, worded. Optional figures are unknown (encrypted pages).
struct IndexReport {
  std::string name;  // "index 3 of relation 129" when not readable
  bool name_read = false;
  std::string schema;  // its table's, ODS 14 on
  bool qualified = false;
  std::string Shown() const { return ShownName(name, name_read, schema, qualified); }
  int id = 0;
  uint32_t root_page = 0;
  bool readable = true;
  uint32_t depth = 0;
  uint64_t leaf_buckets = 0;
  uint64_t nodes = 0;
  std::string average_node_length;  // "%.2f"
  uint64_t total_dup = 0;
  uint64_t max_dup = 0;
  std::string average_key_length;
  std::string key_compression_ratio;
  std::string average_prefix_length;
  std::string average_data_length;
  uint64_t clustering_factor = 0;
  std::string clustering_ratio;
  FillDistribution fill{};
  // Ours: pages in use of every level, leaf first; released pages.
  uint64_t pages = 0;
  std::vector<uint64_t> pages_by_level;
  std::string megabytes;
  uint64_t released_pages = 0;
};

// A table's records, versions, fragments and blobs, worded; averages "%.2f".
struct RecordReport {
  bool known = true;  // false when data pages are encrypted
  uint64_t total_formats = 0;
  uint64_t used_formats = 0;
  std::string average_record_length;
  uint64_t records = 0;
  std::string average_version_length;
  uint64_t versions = 0;
  uint64_t max_versions = 0;
  std::string average_fragment_length;
  uint64_t fragments = 0;
  uint64_t max_fragments = 0;
  std::string average_unpacked_length;
  std::string compression_ratio;
  uint64_t big_record_pages = 0;
  uint64_t blobs = 0;
  uint64_t blob_length = 0;
  uint64_t blob_pages = 0;
  std::array<uint64_t, 3> blobs_by_level{};
  // Firebird 5.0.2 on (ODS 13.1 and later here): a line per blob level with its length and
  // pages, and the table's size in bytes (pointer, data and blob pages).
  bool blob_levels = false;
  std::array<uint64_t, 3> blob_length_by_level{};
  std::array<uint64_t, 3> blob_pages_by_level{};
  uint64_t table_bytes = 0;
};

// One table, worded.
struct TableReport {
  std::string name;  // "relation 129" when not readable
  bool name_read = false;
  std::string schema;  // RDB$SCHEMA_NAME, ODS 14 on; empty when null
  bool qualified = false;
  std::string Shown() const { return ShownName(name, name_read, schema, qualified); }
  int id = 0;
  bool system = false;
  uint32_t primary_pointer_page = 0;
  uint32_t index_root_page = 0;
  uint64_t pointer_pages = 0;
  uint64_t data_page_slots = 0;
  uint64_t data_pages = 0;
  std::optional<int64_t> average_fill;  // percent, "%.0f"
  uint64_t primary_pages = 0;
  uint64_t secondary_pages = 0;
  uint64_t swept_pages = 0;
  std::optional<uint64_t> empty_pages;
  uint64_t full_pages = 0;
  std::optional<FillDistribution> fill;
  // Ours: the pages the table owns, its indexes and blobs included (owned.Total()), so that the
  // tables add up to the accounting's share of the tables; the index root page is a structure.
  uint64_t pages = 0;
  std::string megabytes;
  std::string percent_of_file;  // "%.2f"
  uint64_t orphan_pages = 0;    // data pages of big records' tails, in `pages`
  RecordReport records;
  OwnedPages owned;                  // what the accounting gives the table
  std::vector<IndexReport> indexes;  // by name, as Firebird's tool lists them
};

// The tables of `census` after End: largest first (pages with indexes and blobs), then by name.
std::vector<TableReport> ReportTables(const TableCensus& census);

// What the analysis could not read, one sentence each (names unreadable, damaged records,
// broken chains, encrypted pages).
std::vector<std::string> TableNotes(const TableCensus& census);

// One table's lines, and one index's, as the text report has them (CR LF line ends).
std::string TableBlockText(const TableReport& table);
std::string IndexBlockText(const IndexReport& index);

// The text report, lines ending in CR LF: a heading, the tables largest first, each with the
// lines Firebird's tool prints for it and its indexes, and our own figures in lines of their
// own; then the notes.
std::string RenderTablesText(const TableCensus& census);

// CSV: the columns the table and index lines add after "kind,name,level,count,percent,megabytes"
// (starting with a comma), how many, and the lines: kind "table" or "index", level 2 for a
// table and 3 for an index below it, count = pages, percent of the file rounded, megabytes;
// an index line carries its own fill distribution in the fill_ columns.
std::string TablesCsvColumns();
int TablesCsvColumnCount();
std::string RenderTablesCsv(const TableCensus& census);

// The accounting of every page: lines adding up to the file's pages (text, CR LF line ends)
// and the "accounting" JSON object (indented for a field of the top object).
std::string RenderAccountingText(const TableCensus& census);
std::string RenderAccountingJson(const TableCensus& census);
// A page type's name in the accounting ("data", "blob", "unknown type 42").
std::string PageKindName(uint8_t type);

// The "tables" JSON array (unknown figures null), indented for a field of the top object.
std::string RenderTablesJson(const TableCensus& census);

}  // namespace pagelore

#endif  // PAGELORE_STATS_TABLE_REPORT_H_
