// The census: reads a database file page by page, in steps its caller takes, and counts every
// page into one row.
#ifndef PAGELORE_CENSUS_SCAN_H_
#define PAGELORE_CENSUS_SCAN_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "census/file_identity.h"
#include "census/header_fields.h"
#include "census/header_page.h"
#include "census/page_consumer.h"
#include "census/page_map.h"

namespace pagelore {

class PageFile;

// Written over the type of an inventory page found out of place, so it counts as unknown.
constexpr uint8_t kMisplacedInventoryType = 255;

// Files above this many bytes tick every kLargeProgressStep pages instead of kProgressStep.
constexpr uint64_t kLargeFileBytes = 2'500'000'000;
constexpr uint32_t kProgressStep = 100;
constexpr uint32_t kLargeProgressStep = 1000;

// The page map row each page goes to: `in_use[t]` for a page in use whose type byte is t (11
// and 12 are taken as 8 whatever is set for them), `free` for a page the inventory bitmaps mark
// free. Rows are numbers below PageMap::kRows, the caller's own; the census only keeps them
// apart. By default type t goes to row t up to 12, every unknown type to 13, free pages to 14.
struct PageRows {
  std::array<uint8_t, 256> in_use{};
  uint8_t free = 0;
};
PageRows DefaultPageRows();

// Where a scan is.
enum class ScanStatus {
  kIdle,        // nothing opened yet
  kReading,     // open and counting: Step reads on
  kComplete,    // every page counted; the file is closed
  kCancelled,   // stopped by the caller; counts so far kept
  kRejected,    // page size (or page count) refused, or not a database; nothing counted,
                //   earlier counts kept
  kReadFailed,  // a page could not be read in full (page 0: the header); counts so far kept
  kOpenFailed,  // the scan could not start: the file not opened, or no memory for its maps
};

// What went wrong, where, and the system's reason: the one way a scan reports a fault.
struct ScanError {
  enum class What {
    kNone,
    kOpen,          // the file `file` could not be opened
    kRead,          // page `page` could not be read in full
    kNotNextFile,   // `file`, named as the next file of the database, is not: its header names
                    //   database page `value`, not `page`, or `value` is one of the codes below
    kPageSize,      // `value` is the page size the header gives, outside the accepted range
    kTooManyPages,  // `value` pages: more than 32-bit signed counts can hold
    kPageNumbersTooHigh,  // a later file scanned alone: its header says it starts at database
                          //   page `value`, and its pages would be numbered past that range
    kNoMemory,            // the maps of a huge file could not be made
    kNotDatabase,         // the first page is no header page: `identity` says what the file holds
  };
  What what = What::kNone;
  std::string file;         // the absolute path of the database, or of the file of a multi-file
                            // database at fault (kOpen, kNotNextFile; kRead when not the first)
  bool later_file = false;  // `file` is a continuation file, not the one the scan opened
  uint32_t page = 0;        // kRead: the database page (0 is the header); kNotNextFile: the page
                            // the file should start at; the others concern the whole file
  std::string reason;       // the system's reason: "No such file or directory", "unexpected end
                            // of file"
  int64_t value = 0;        // kPageSize, kTooManyPages, kPageNumbersTooHigh: the figure refused;
                            // kNotNextFile: below
  FileIdentity identity;    // kNotDatabase
  // kNotNextFile's value when the file's first page is no header page of the database's page
  // size, or when the header before it gives no last page after `page` (where it starts).
  static constexpr int64_t kNoHeaderPage = -1;
  static constexpr int64_t kNoLastPage = -2;
};

// What the file opened is to its database, and the files a scan covers.
enum class FileRole : uint8_t {
  kDatabase,   // a database, or the first file of a multi-file one (then scanned with the rest)
  kSecondary,  // a later file of a multi-file database, scanned alone
  kShadow,     // a shadow of a database (the active-shadow flag), scanned like its database
};
struct ScanFile {
  std::string path;         // absolute
  uint32_t first_page = 0;  // the database page number its header carries (0 for the first file)
  uint32_t pages = 0;       // whole pages at open, a secondary file's own header page included
};
struct FilePlace {
  FileRole role = FileRole::kDatabase;
  uint32_t sequence = 0;        // place in the set of files, 0 for the first (header offset 40)
  std::string shadow_of;        // kShadow: the database its header names; empty when it names none
  std::vector<ScanFile> files;  // the files scanned, in order; more than one for the first file
                                // of a multi-file database
};

// The scan of one database at a time, driven by its caller:
//
//   census.Open(path, options);                 // header read and judged
//   while (census.Step(n) == ScanStatus::kReading) { ...show progress, maybe census.Cancel()... }
//   ...read the counts, the page map, status() and error()...
//
// The first file of a multi-file database is scanned with the files that follow it, as one page
// space: the continuation files are found through the headers (each names the next and the last
// page of its own) and read one after another; each later file begins with a header page of its
// own, outside the database's page numbers, after which its pages continue the numbering. A
// later file scanned alone is numbered from the database page its header gives. A file that is
// missing or not the next one ends the scan as a read error does, with the counts so far kept.
//
// It never calls out but to the consumers it was given. The file is closed whenever the status
// leaves kReading, so the caller can show what happened with the database no longer held.
// The facts of the file read last (its header, counts, map) stay until the next Open replaces
// them; a file rejected or unreadable leaves the counts and map of the one before.
class Census {
 public:
  struct Options {
    bool uncached_reads = true;  // bypass the system cache
  };

  Census();
  ~Census();
  Census(const Census&) = delete;
  Census& operator=(const Census&) = delete;

  // The page map's row of each page, for the scans from the next Open on.
  void SetRows(const PageRows& rows);
  // Feeds every page of the scans from the next Open on to `consumer` too, after the census
  // counted it, in file order. Not owned; it must outlive the scans.
  void AddConsumer(PageConsumer* consumer);
  // Stops feeding `consumer` from the next Open on; not while reading.
  void RemoveConsumer(PageConsumer* consumer);

  // Opens `path` (made absolute here, once), reads its header and judges it. kReading when
  // pages are to be counted (perhaps none: the next Step ends the scan); otherwise the file is
  // closed again and error() says why.
  ScanStatus Open(const std::string& path, const Options& options);
  // Counts up to `max_pages` more pages; returns the status after them: kReading while pages
  // are left, kComplete after the last, kReadFailed when one could not be read.
  ScanStatus Step(uint32_t max_pages);
  // Stops the scan: the file is closed, the counts so far kept. Only while reading, or at once
  // after the step that read the last page (a cancel seen at the last tick still counts).
  void Cancel();

  ScanStatus status() const { return status_; }
  const ScanError& error() const { return error_; }
  // The database as the scan named it: absolute.
  const std::string& path() const { return path_; }
  // Bytes in the file at open (the sum of the files of a multi-file database); 0 until a file
  // was opened.
  uint64_t file_size() const { return file_size_; }
  // What the file opened is and which files the scan covers (known once the header was
  // accepted).
  const FilePlace& place() const { return place_; }
  // The header page of the file opened, as read (its stated page size, at most 32768 bytes, or
  // the whole file when shorter); empty when it could not be read.
  const std::vector<uint8_t>& header_page() const { return header_page_; }
  // The place in the scan (and in the page map) of database page `number`: the same number for
  // a database of one file, shifted by the later files' own header pages and by a lone later
  // file's first page otherwise; none when no file scanned holds it.
  std::optional<uint32_t> ScanPlaceOf(uint32_t number) const;
  // Whether the header of the file opened last was read (else the facts below are older).
  bool header_read() const { return header_read_; }
  // The header read last (zero before any) and what it says.
  OdsLayout layout() const { return ReadOdsLayout(header_.data()); }
  int32_t page_size() const { return layout().page_size; }
  // Pages in the files (each file's size div page size, summed) once accepted; 0 before.
  uint32_t page_count() const { return page_count_; }
  // Pages counted so far of the current or last counted database.
  uint32_t pages_read() const { return pages_read_; }
  // Pages between two ticks of progress for this file's size.
  uint32_t progress_step() const { return progress_step_; }

  // Pages counted under page map row `row`; pages of no known kind (bad pages).
  uint32_t row_count(size_t row) const { return page_map_.row_total(row); }
  uint32_t unknown_pages() const { return row_count(rows_.in_use[kMisplacedInventoryType]); }

  // Where the pages of each row lie: filled as the scan goes (up to pages_recorded()), kept
  // after it ends until the next file is counted.
  const PageMap& page_map() const { return page_map_; }

  // The census's work on each page once it has been read, public so that its cost can be
  // measured apart from the reads. StartCounting allocates an empty free-page map and page map
  // for `page_count` pages of `layout`; CountPage then takes page 0, 1, 2, ... in file order
  // (`page` holds its bytes): an inventory page at its place extends the free-page map, one
  // elsewhere counts as unknown, and the page is recorded under its row in the page map.
  // Returns whether the inventory bitmaps mark the page free. `index` is the page's place in
  // the scan; the database page it stands for is index + the current file's offset (0 unless a
  // later file of a multi-file database is being read).
  void StartCounting(const OdsLayout& layout, uint32_t page_count);
  bool CountPage(uint32_t index, const uint8_t* page);

 private:
  // The page type CountPage counts an inventory page as; `bit` is the page's bit in the map.
  uint8_t TakeInventoryPage(uint32_t bit, const uint8_t* page);
  // Follows the continuation files named by the headers from the first file's, recording each
  // in place_.files; a file that cannot be followed is kept in pending_error_ for the moment
  // the scan reaches it.
  void FindFiles(const HeaderFields& first);
  // Opens place_.files[next_file_] and starts handing out its pages; false after Finish (the
  // last file was done, or this one cannot be opened).
  bool OpenNextFile();
  // Reads up to `count` pages of the current file into the census and the consumers; false
  // after Finish (a read error).
  bool ReadPages(uint32_t count);
  // Sets the offsets of the current file, whose first page is at scan place `index` and stands
  // for database page `first_number`.
  void SetFileOffset(uint32_t index, uint32_t first_number);
  ScanStatus Fail(ScanStatus status, ScanError::What what);
  // Leaves kReading: frees the free-page map, closes the file, tells the consumers.
  void Finish(ScanStatus status);

  std::array<uint8_t, kHeaderPageBytes> header_{};
  std::vector<uint8_t> header_page_;
  std::unique_ptr<PageFile> file_;
  Options options_;
  FilePlace place_;
  size_t next_file_ = 0;            // the file of place_.files to open when the current one ends
  uint32_t file_end_ = 0;           // scan place after the current file's last page
  ScanError pending_error_;         // the file after the last of place_.files could not be followed
  bool later_file_header_ = false;  // the next page read is a later file's own header page
  std::vector<PageConsumer*> consumers_;
  ScanStatus status_ = ScanStatus::kIdle;
  ScanError error_;
  std::string path_;
  uint64_t file_size_ = 0;
  bool header_read_ = false;
  uint32_t page_count_ = 0;
  uint32_t pages_read_ = 0;
  uint32_t progress_step_ = kProgressStep;

  // Inventory bitmaps laid end to end: bit n set means database page bitmap_base_ + n is free.
  // A later file alone starts inside some bitmap's range: its bits start at that range's first
  // page, those before its first inventory page unknown (in use).
  std::vector<uint8_t> free_page_map_;
  uint32_t bitmap_base_ = 0;
  uint32_t bit_offset_ = 0;  // bit of scan place n: n + bit_offset_ (modulo 2^32)
  size_t free_page_map_bytes_ = 0;
  size_t pip_bits_offset_ = 0;
  size_t page_size_ = 0;  // bytes, while counting
  PageRows rows_;
  // The row of a page in use, by type byte (11 and 12 taken as 8); from 256 on, the free row,
  // so that one index picks the row of any page.
  std::array<uint8_t, 512> row_of_{};
  PageMap page_map_;
};

// Inline: the scan calls it for every page, so its cost is the scan's per-page overhead.
inline bool Census::CountPage(uint32_t index, const uint8_t* page) {
  const uint32_t bit = index + bit_offset_;
  uint8_t type = page[ods::kPageTypeOffset];
  if (type == ods::kInventoryPage) [[unlikely]] {
    type = TakeInventoryPage(bit, page);
  }
  // No branch on the free bit: free pages lie scattered where a predictor would guess wrong.
  const unsigned is_free = (free_page_map_.data()[bit >> 3] >> (bit & 7)) & 1u;
  page_map_.Record(index, row_of_[(is_free << 8) | type]);
  return is_free != 0;
}

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_SCAN_H_
