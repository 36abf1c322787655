#include "stats/scan_text.h"

#include <iterator>

#include "stats/damage_report.h"
#include "stats/fixed_point.h"

namespace pagelore {

namespace {

struct ServerEntry {
  int32_t major;
  int32_t minor;  // kAnyMinor matches every minor
  const char* name;
};

constexpr int32_t kAnyMinor = -1;
// The flag keeps apart formats with the same major: pattern 11 with minor 0 is InterBase 7.0, the
// flagged 11 with minor 0 is Firebird 2.0.
constexpr int32_t kFirebirdOds11 = ods::kFirebirdOdsFlag | 11;

// Keyed by the stored pattern, as the releases up to Firebird 2.5 wrote it.
constexpr ServerEntry kClassicServers[] = {
    {8, 0, "InterBase 4.0"},
    {8, 1, "InterBase 4.1"},
    {8, 2, "InterBase 4.2"},
    {9, 0, "InterBase 5.0/5.01"},
    {9, 1, "InterBase 5.5/5.6"},
    {10, 0, "InterBase 6.x/Firebird 1.0x/Yaffil"},
    {10, 1, "Firebird 1.5.x"},
    {11, 0, "InterBase 7.0"},
    {11, 1, "InterBase 7.1"},
    {11, 2, "InterBase 7.5"},
    {12, 0, "InterBase 2007"},
    {13, kAnyMinor, "InterBase 2009"},
    {15, kAnyMinor, "InterBase XE"},
    {kFirebirdOds11, 0, "Firebird 2.0"},
    {kFirebirdOds11, 1, "Firebird 2.1"},
    {kFirebirdOds11, 2, "Firebird 2.5"},
};

// Keyed by the unflagged major of Firebird 3 and later.
constexpr ServerEntry kFirebirdServers[] = {
    {12, 0, "Firebird 3.0"},
    {13, 0, "Firebird 4.0"},
    {13, 1, "Firebird 5.0"},
    {14, 0, "Firebird 6.0"},
};

// The first match wins, so an entry with kAnyMinor would hide entries of the same major placed
// after it. With the classic table, 13.4 finds InterBase 2009; with the Firebird table, 13.4 finds
// nothing.
const char* Lookup(const ServerEntry* begin, const ServerEntry* end, int32_t major, int32_t minor) {
  for (const ServerEntry* e = begin; e != end; ++e) {
    if (e->major == major && (e->minor == kAnyMinor || e->minor == minor)) return e->name;
  }
  return "Unknown server";
}

}  // namespace

std::string ServerName(const OdsLayout& layout) {
  // The family has to choose the table first, as the majors overlap: 12.0 is InterBase 2007 in one
  // and Firebird 3.0 in the other. The layout's row must be set, since it is read without a test.
  if (layout.row->family != ods::OdsFamily::kOds8To11) {
    return Lookup(std::begin(kFirebirdServers), std::end(kFirebirdServers), layout.ods_major,
                  layout.ods_minor);
  }
  return Lookup(std::begin(kClassicServers), std::end(kClassicServers), layout.ods_pattern,
                layout.ods_minor);
}

std::string SizeLine(int32_t page_size, uint64_t file_size, char decimal_separator) {
  // Dividing as floating point keeps the fraction: 1572864 bytes are 1.5 megabytes, where integer
  // division would give 1.
  const long double megabytes = static_cast<long double>(file_size) / 1024 / 1024;
  return "Page size: " + std::to_string(page_size) +
         ". Database size: " + FormatFixed2(megabytes, 8, decimal_separator) + " mb";
}

std::string FileRoleText(const FilePlace& place) {
  switch (place.role) {
    case FileRole::kDatabase:
      return "database";
    case FileRole::kSecondary:
      // Sequence 1 is the second file, hence the 1 added: "file 2 of a multi-file database".
      // Widening to 64 bits first keeps the sum from wrapping in a narrower type.
      return "file " + std::to_string(uint64_t{place.sequence} + 1) + " of a multi-file database";
    case FileRole::kShadow:
      return "shadow";
  }
  return "database";
}

std::string FormatLine(const OdsLayout& layout, const FilePlace& place) {
  if (place.role == FileRole::kSecondary) {
    // A later file's header does not hold the database's ODS minor (Firebird 3 leaves 2 there
    // for a 12.0 database), so neither it nor the release is named.
    std::string line = FileRoleText(place);
    // Relies on FileRoleText starting with "file" for this role; if that wording changes, this
    // letter must change with it.
    line[0] = 'F';
    return line + ", ODS " + std::to_string(layout.ods_major) + "; the counts cover this file only";
  }
  std::string line = "Database format: ODS " + std::to_string(layout.ods_major) + "." +
                     std::to_string(layout.ods_minor) + ", " + ServerName(layout);
  switch (place.role) {
    case FileRole::kDatabase:
      // The number of files is named only from two upward, so a database in a single file gets no
      // such note.
      if (place.files.size() > 1) line += "; " + std::to_string(place.files.size()) + " files";
      break;
    case FileRole::kSecondary:
      break;
    case FileRole::kShadow:
      // A shadow whose header names no database is still called a shadow, just without the quoted
      // name.
      line += place.shadow_of.empty() ? "; shadow" : "; shadow of \"" + place.shadow_of + "\"";
      if (place.files.size() > 1) line += ", " + std::to_string(place.files.size()) + " files";
      break;
  }
  return line;
}

std::string PageSizeRejectedMessage(int32_t page_size) {
  return "Maybe not a database, or corrupted database. Page size is invalid (" +
         std::to_string(page_size) + ")";
}

std::string CorruptionReport() {
  return std::string(
             "Database is corrupted and need emergency repair - try to use gfix. \r\n"
             "If gfix will not help, ask for Vorlane Database Repair Tools or Services at \r\n") +
         kMakerWebAddress + " .";
}

std::string ScanErrorText(const ScanError& error) {
  switch (error.what) {
    case ScanError::What::kNone:
      return {};
    case ScanError::What::kOpen:
      return "Cannot open file \"" + error.file + "\". " + error.reason;
    case ScanError::What::kRead:
      return "Read error at page " + std::to_string(error.page) +
             (error.later_file ? " of file \"" + error.file + "\"" : "") + ": " + error.reason;
    case ScanError::What::kNotNextFile: {
      const std::string why =
          error.value == ScanError::kNoHeaderPage
              ? "its first page is no header page of this page size"
          : error.value == ScanError::kNoLastPage
              ? "the header before it gives no last page after page " + std::to_string(error.page)
              : "it should start at page " + std::to_string(error.page) +
                    ", its header says page " + std::to_string(error.value);
      return "File \"" + error.file + "\" is not the next file of this database: " + why;
    }
    case ScanError::What::kPageSize:
      return PageSizeRejectedMessage(static_cast<int32_t>(error.value));
    case ScanError::What::kNotDatabase:
      return NotDatabaseMessage(error.identity);
    case ScanError::What::kTooManyPages:
      return "The database has " + std::to_string(error.value) +
             " pages; at most 2147483647 pages can be counted";
    case ScanError::What::kPageNumbersTooHigh:
      return "The file's header says it starts at database page " + std::to_string(error.value) +
             ": its pages would be numbered past 2147483647, the most that can be counted";
    case ScanError::What::kNoMemory:
      return "Cannot scan \"" + error.file + "\". " + error.reason;
  }
  return {};
}

}  // namespace pagelore
