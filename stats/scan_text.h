// The words of a scan: the lines about the file, its faults, its corruption report, the maker's
// address they name.
#ifndef PAGELORE_STATS_SCAN_TEXT_H_
#define PAGELORE_STATS_SCAN_TEXT_H_

#include <cstdint>
#include <string>

#include "census/header_page.h"
#include "census/scan.h"

namespace pagelore {

// The maker's web address, named by the corruption report and the bad-pages hint.
inline constexpr const char kMakerWebAddress[] = "www.vorlane.example";

// The release that writes a given ODS, or "Unknown server".
std::string ServerName(const OdsLayout& layout);

// "Page size: %d. Database size: %8.2f mb", the size in binary megabytes.
std::string SizeLine(int32_t page_size, uint64_t file_size, char decimal_separator);

// "Database format: ODS %d.%d, " followed by the server name, then what the file is when it is
// not a database of one file: "; 3 files", "; shadow of \"<database>\"". A later file of a
// multi-file database scanned alone is named in its place: "File 2 of a multi-file database,
// ODS 12; the counts cover this file only".
std::string FormatLine(const OdsLayout& layout, const FilePlace& place = {});

// What the file is, in the words of the format line: "database", "file 2 of a multi-file
// database", "shadow".
std::string FileRoleText(const FilePlace& place);

// The rejection message for a page size outside the accepted range.
std::string PageSizeRejectedMessage(int32_t page_size);

// The corruption report shown at the end of a scan that found bad pages.
std::string CorruptionReport();

// The message of a scan's fault:
//   Cannot open file "<absolute path>". <reason>
//   Read error at page <n>: <reason>
//   Read error at page <n> of file "<absolute path>": <reason>   (a continuation file)
//   File "<absolute path>" is not the next file of this database: <what it holds>
//   Maybe not a database, or corrupted database. Page size is invalid (<n>)
//   Maybe not a database, or corrupted database. <what the file's first page holds>
//   The database has <n> pages; at most 2147483647 pages can be counted
//   The file's header says it starts at database page <n>: its pages would be numbered past
//     2147483647, the most that can be counted
//   Cannot scan "<absolute path>". <reason>
// and an empty text for none.
std::string ScanErrorText(const ScanError& error);

}  // namespace pagelore

#endif  // PAGELORE_STATS_SCAN_TEXT_H_
