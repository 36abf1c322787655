// The census: reads a database file page by page and counts every page into one row.
#ifndef PAGELORE_CENSUS_SCAN_H_
#define PAGELORE_CENSUS_SCAN_H_

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "census/file_identity.h"
#include "census/header_page.h"
#include "census/page_map.h"

namespace pagelore {

// The maker's web address, named by the corruption report and the bad-pages hint.
inline constexpr const char kMakerWebAddress[] = "www.vorlane.example";

// Page type bytes the scan treats specially (byte 0 of every page).
constexpr uint8_t kPageInventoryType = 2;
constexpr uint8_t kBlobType = 8;
constexpr uint8_t kFirstExtraBlobType = 11;  // 11 and 12 are blob pages too
constexpr uint8_t kLastExtraBlobType = 12;
// Written over the type of an inventory page found out of place, so it counts as unknown.
constexpr uint8_t MisplacedPipMarker = 255;

// Files above this many bytes tick every kLargeProgressStep pages instead of kProgressStep.
constexpr uint64_t kLargeFileBytes = 2'500'000'000;
constexpr uint32_t kProgressStep = 100;
constexpr uint32_t kLargeProgressStep = 1000;

// The counters a scan adds to, owned by the host's rows. `in_use[t]` is the row that takes a
// page in use whose type byte is t (after 11 and 12 are taken as 8); `total` takes every page
// read and `free` every page the inventory bitmaps mark free. Counts are 32-bit signed.
// `in_use_row[t]` and `free_row` are the host's numbers for those rows (below PageMap::kRows),
// under which the page map records where their pages lie.
struct PageCounters {
  int32_t* total = nullptr;
  int32_t* free = nullptr;
  std::array<int32_t*, 256> in_use{};
  uint8_t free_row = 0;
  std::array<uint8_t, 256> in_use_row{};
};

// What the scan needs of whoever runs it: the window, or the command-line run without one.
class ScanHost {
 public:
  virtual ~ScanHost() = default;

  virtual void SetProgressMax(uint32_t maximum) = 0;
  virtual void SetProgressPosition(uint32_t position) = 0;
  // Handles whatever the user did meanwhile (Cancel, Copy, repaints), then returns.
  virtual void ProcessMessages() = 0;
  // A modal error report, or a line on standard error without a window.
  virtual void ShowError(const std::string& text) = 0;
  // Nesting counter over table repaints; the table repaints when it returns to zero.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void RepaintNow() = 0;
  virtual bool CancelRequested() = 0;
  // Read again at every tick.
  virtual bool PaintWhileReading() = 0;
  virtual void SetSizeLine(const std::string& line) = 0;
  virtual void SetFormatLine(const std::string& line) = 0;
  virtual void ResetRowCounters() = 0;
  virtual PageCounters Counters() = 0;
};

// How a scan ended. An unopenable file throws OpenError instead.
enum class ScanStatus {
  kComplete,   // every page counted
  kCancelled,  // stopped at a tick on the user's request
  kRejected,   // page size outside the accepted range, or not a database; nothing counted
  kReadFailed  // a page could not be read in full; counts reached so far kept
};

struct ScanResult {
  ScanStatus status = ScanStatus::kComplete;
  uint64_t file_size = 0;   // bytes
  uint32_t page_count = 0;  // pages in the file (file size div page size)
  std::string error;        // the message shown for kRejected and kReadFailed
  bool corrupted = false;   // the corruption report was shown
  // Set, with kRejected and nothing shown, when the first page is not a header page: what the
  // file is instead, for the caller to word.
  std::optional<FileIdentity> not_database;
};

// The corruption report shown at the end of a scan that found bad pages.
std::string CorruptionReport();

// The scan state of one file at a time. The object outlives a scan: the header of the file
// read last stays available for the megabyte figures of the table.
class Census {
 public:
  struct Options {
    bool uncached_reads = true;  // bypass the system cache
  };

  Census();

  // Scans `file_name`, counting into the host's rows. Throws OpenError when the file cannot be
  // opened; every other problem is reported through host.ShowError and the result.
  ScanResult ScanDatabase(const std::string& file_name, const Options& options, ScanHost& host);

  // The header read last (zero before any scan) and what it says.
  const std::array<uint8_t, kHeaderPageBytes>& header_page() const { return HeaderPage; }
  OdsLayout layout() const { return ReadOdsLayout(HeaderPage.data()); }
  int32_t page_size() const { return layout().page_size; }

  // Where the pages of each row lie, by the host's row numbers: filled as the scan goes (up to
  // pages_recorded()), kept after it ends until the next scan starts.
  const PageMap& page_map() const { return page_map_; }

  // The decimal separator of the size line; set by the host from the locale.
  void set_decimal_separator(char separator) { decimal_separator_ = separator; }

  // The scan's work on each page once it has been read, public so that its cost can be measured
  // apart from the reads. StartCounting allocates an empty free-page map and page map for
  // `page_count` pages of `layout`; CountInto wires the rows to count into; CountPage then takes
  // page 0, 1, 2, ... in file order (`page` holds its bytes): an inventory page at its place
  // extends the free-page map, one elsewhere counts as unknown, and the page is counted into the
  // total and one more row, and recorded under that row in the page map. The rows' counts are
  // brought up to date by FlushCounts, which the scan calls at every tick and at the end.
  // CountPage returns false, leaving the row's count alone, when the count is at its maximum.
  // Call these only on a Census that is not scanning.
  void StartCounting(const OdsLayout& layout, uint32_t page_count);
  void CountInto(const PageCounters& counters);
  bool CountPage(uint32_t index, const uint8_t* page);
  void FlushCounts();

 private:
  // The page type CountPage counts an inventory page as.
  uint8_t TakeInventoryPage(uint32_t index, const uint8_t* page);

  std::array<uint8_t, kHeaderPageBytes> HeaderPage{};
  // The page being examined, inside the page file's buffer.
  const uint8_t* PageBuffer = nullptr;
  // Inventory bitmaps laid end to end: bit n set means page n is free.
  std::vector<uint8_t> FreePageMap;
  int32_t FreePageMapBytes = 0;
  uint32_t ProgressStep = kProgressStep;
  size_t PipBitsOffset = kPipBitsOffset;
  size_t page_size_ = 0;     // bytes, while counting
  uint32_t page_count_ = 0;  // pages to count
  int32_t* total_ = nullptr;
  // The row that takes a page in use, by type byte (11 and 12 taken as 8); from 256 on, the
  // free row, so that one index picks the row of any page.
  std::array<int32_t*, 512> row_of_{};
  // The host's number of that row, by the same index.
  std::array<uint8_t, 512> row_number_of_{};
  PageMap page_map_;

  // Pages are counted by the page map's row totals and added to the host's rows in
  // FlushCounts, so that the per-page step touches nothing but the page and a few cached
  // arrays. Where a host's count could reach its maximum during the scan, every page goes to
  // the host's row at once instead, so that exactly the pages it cannot take are refused.
  bool count_each_page_ = false;
  std::array<int32_t*, PageMap::kRows> counter_of_row_{};
  std::array<uint32_t, PageMap::kRows> row_totals_flushed_{};

  bool CountPageInHostRow(unsigned slot);
  char decimal_separator_ = '.';
};

// Inline: the scan calls it for every page, so its cost is the scan's per-page overhead.
inline bool Census::CountPage(uint32_t index, const uint8_t* page) {
  uint8_t type = page[0];
  if (type == kPageInventoryType) [[unlikely]] {
    type = TakeInventoryPage(index, page);
  }
  // No branch on the free bit: free pages lie scattered where a predictor would guess wrong.
  const unsigned is_free = (FreePageMap.data()[index >> 3] >> (index & 7)) & 1u;
  const unsigned slot = (is_free << 8) | type;
  const unsigned row = row_number_of_[slot];
  page_map_.Record(index, row);
  if (count_each_page_) [[unlikely]] {
    return CountPageInHostRow(slot);
  }
  return true;
}

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_SCAN_H_
