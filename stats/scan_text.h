// The words of a scan: its faults, its corruption report, the maker's address they name.
#ifndef PAGELORE_STATS_SCAN_TEXT_H_
#define PAGELORE_STATS_SCAN_TEXT_H_

#include <string>

#include "census/scan.h"

namespace pagelore {

// The maker's web address, named by the corruption report and the bad-pages hint.
inline constexpr const char kMakerWebAddress[] = "www.vorlane.example";

// The corruption report shown at the end of a scan that found bad pages.
std::string CorruptionReport();

// The message of a scan's fault:
//   Cannot open file "<absolute path>". <reason>
//   Read error at page <n>: <reason>
//   Maybe not a database, or corrupted database. Page size is invalid (<n>)
//   The database has <n> pages; at most 2147483647 pages can be counted
//   Cannot scan "<absolute path>". <reason>
// and an empty text for none.
std::string ScanErrorText(const ScanError& error);

}  // namespace pagelore

#endif  // PAGELORE_STATS_SCAN_TEXT_H_
