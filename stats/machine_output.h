// Machine-readable results for scripts and monitoring: a JSON report of one scan and an
// RFC 4180 CSV table. Neither depends on the locale: "." is the decimal point everywhere.
#ifndef PAGELORE_STATS_MACHINE_OUTPUT_H_
#define PAGELORE_STATS_MACHINE_OUTPUT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "census/header_fields.h"
#include "census/scan.h"
#include "stats/damage_report.h"
#include "stats/statistics_table.h"

namespace pagelore {

// How a scan ended, as the report names it. A file that could not be opened and one whose pages
// could not be read are both unreadable. A scan still reading (a copy taken in the window
// meanwhile) is running.
enum class ReportStatus { kComplete, kCancelled, kRejected, kUnreadable, kRunning };

// "complete", "cancelled", "rejected", "unreadable" or "running".
const char* ReportStatusName(ReportStatus status);

// One row of the table as figures, the values the table shows, unpadded.
struct ReportRow {
  int32_t kind = 0;     // PageKind
  std::string name;     // column "Pages"
  int level = 0;        // 0 for the total row, 1 for its children
  int32_t count = 0;    // pages
  int64_t percent = 0;  // the rounded integer of column "%" (100 for the total row)
  // Column "mb" without padding and with "." (count x page size / 2^20, two decimals, rounded
  // as shown), kept as text so that the figure is written exactly as the table shows it.
  std::string megabytes;
};

// The 13 rows in table order, megabytes computed with `page_size` (bytes).
std::array<ReportRow, kRowCount> ReportRows(const StatisticsTable& table, int32_t page_size);

// What the header of the file says.
struct ReportHeader {
  int32_t page_size = 0;  // bytes, as printed in the size line (signed)
  int32_t ods_major = 0;  // as printed in the format line
  int32_t ods_minor = 0;
  bool firebird = false;  // the top bit of the stored ODS major is set
  std::string server;     // the release that writes this ODS, or "Unknown server"
};

// Everything a script needs about one scan. Optional fields are unknown (JSON null) when the
// scan never got that far.
struct ScanReport {
  std::string path;  // absolute; any bytes
  ReportStatus status = ReportStatus::kComplete;
  std::string error;                   // what went wrong; empty when nothing did
  std::optional<uint64_t> file_size;   // bytes; none when the file could not be opened
  std::optional<ReportHeader> header;  // none when the first bytes could not be read
  // The two lines the window shows about the file, with "." as decimal separator. The format
  // line is shown only once the page size is accepted.
  std::optional<std::string> size_line;
  std::optional<std::string> format_line;
  // What the file is and the files the counts cover (JSON `file_role`, `file_number`,
  // `shadow_of`, `files`); known with the format line.
  std::optional<FilePlace> place;
  uint32_t page_count = 0;  // pages in the file; 0 when the scan never started counting
  std::array<ReportRow, kRowCount> rows;
  int32_t bad_pages = 0;   // the bad row's count
  bool corrupted = false;  // the corruption report was shown: a finished scan found bad pages
  // Every field of the header page (JSON `header`); none when it could not be read.
  std::optional<HeaderFields> header_page;
  // The damaged pages the integrity checks found (none when they did not run).
  DamageSummary damage;
  // With the per-table analysis: the "tables" JSON array, and the CSV columns (each starting
  // with a comma) and lines that follow the rows; the rows leave those columns empty.
  std::optional<std::string> tables_json;
  std::optional<std::string> accounting_json;  // every page's owner, summed
  std::string tables_csv_columns;
  size_t tables_csv_column_count = 0;
  std::string tables_csv_lines;
  // With the per-table analysis: the JSON object of the size after a backup and restore.
  std::optional<std::string> restore_estimate_json;
};

// The report of the scan `census` ran last, as far as it got: its file, status, fault and header;
// `table` the rows, whose megabytes use the census's page size as the table's column does.
ScanReport ReportScan(const Census& census, const StatisticsTable& table);

// The report of a file that could not be opened or scanned at all (`error` says why), with the
// rows as they stand and the page size (bytes) their megabytes are shown with.
ScanReport ReportUnopened(const std::string& path, const std::string& error,
                          const StatisticsTable& table, int32_t page_size);

// The report of a scan of `path` (absolute) still reading: the rows as they stand, nothing else
// known yet.
ScanReport ReportRunning(const std::string& path, const StatisticsTable& table, int32_t page_size);

// Replaces the rows and the bad-page count of `report` with those of `table` as they stand now.
void SetReportRows(ScanReport& report, const StatisticsTable& table, int32_t page_size);

// What the window says of a scan that did not finish, or nothing for a complete one:
// "Scanning: page 1,234 of 5,678", "Cancelled at page 146,001 of 327,872" (pages read, of the
// file's), or the error of a rejected or unreadable file. Thousands are grouped with
// `group_separator`.
std::string ScanStatusText(const ScanReport& report, char group_separator);

// Digits of `value` grouped by thousands: 327872 -> "327,872".
std::string GroupedNumber(uint64_t value, char group_separator);
// `text` with every ill-formed piece of UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// `text` as a JSON string literal, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// The report as one JSON object in UTF-8, ending with a line feed. Field names are snake_case
// and stable; figures are JSON numbers. `pages_read` is the total row's count: all of
// `page_count` for a complete scan, fewer for one cancelled, unreadable or still running. Bytes of
// a text that are not UTF-8 (a path may hold any) become U+FFFD, so the result is always valid
// JSON.
std::string RenderJson(const ScanReport& report);

// The rows as RFC 4180 CSV: a header line "kind,name,level,count,percent,megabytes", then the 13
// rows in table order; comma separated, CR LF line ends, a field quoted when it holds a comma,
// a double quote, CR or LF.
std::string RenderCsv(const ScanReport& report);

}  // namespace pagelore

#endif  // PAGELORE_STATS_MACHINE_OUTPUT_H_
