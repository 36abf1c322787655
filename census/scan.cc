#include "census/scan.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>

#include "census/ods.h"
#include "census/page_file.h"

namespace pagelore {

namespace {

// Balances the host's BeginUpdate calls on every way out of the page loop.
class UpdateGuard {
 public:
  explicit UpdateGuard(ScanHost& host) : host_(host) { Begin(); }
  ~UpdateGuard() {
    while (depth_ > 0) End();
  }
  void Begin() {
    host_.BeginUpdate();
    ++depth_;
  }
  void End() {
    host_.EndUpdate();
    --depth_;
  }
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;

 private:
  ScanHost& host_;
  int depth_ = 0;
};

}  // namespace

void Census::StartCounting(const OdsLayout& layout, uint32_t page_count) {
  page_size_ = static_cast<size_t>(layout.page_size);
  PipBitsOffset = layout.pip_bits_offset;
  FreePageMap.assign(page_count / 8 + page_size_, 0);
  FreePageMapBytes = 0;
  page_count_ = page_count;
  page_map_.Reset(page_count);
  row_totals_flushed_ = {};
}

void Census::CountInto(const PageCounters& counters) {
  total_ = counters.total;
  std::copy(counters.in_use.begin(), counters.in_use.end(), row_of_.begin());
  row_of_[kFirstExtraBlobType] = counters.in_use[kBlobType];
  row_of_[kLastExtraBlobType] = counters.in_use[kBlobType];
  std::fill(row_of_.begin() + counters.in_use.size(), row_of_.end(), counters.free);
  for (size_t t = 0; t < counters.in_use_row.size(); ++t) {
    row_number_of_[t] = static_cast<uint8_t>(counters.in_use_row[t] % PageMap::kRows);
  }
  row_number_of_[kFirstExtraBlobType] = row_number_of_[kBlobType];
  row_number_of_[kLastExtraBlobType] = row_number_of_[kBlobType];
  std::fill(row_number_of_.begin() + counters.in_use_row.size(), row_number_of_.end(),
            static_cast<uint8_t>(counters.free_row % PageMap::kRows));

  // Counting by row number is only right when each number names one row, and only safe while
  // no row can pass its maximum before the end.
  counter_of_row_ = {};
  count_each_page_ = false;
  const int64_t most = std::numeric_limits<int32_t>::max() - int64_t{page_count_};
  if (*total_ > most) count_each_page_ = true;
  for (size_t slot = 0; slot < row_of_.size(); ++slot) {
    if (row_of_[slot] == nullptr) continue;
    int32_t*& counter = counter_of_row_[row_number_of_[slot]];
    if (counter == nullptr) counter = row_of_[slot];
    if (counter != row_of_[slot] || *counter > most) count_each_page_ = true;
  }
}

bool Census::CountPageInHostRow(unsigned slot) {
  if (*total_ != std::numeric_limits<int32_t>::max()) ++*total_;
  int32_t* const count = row_of_[slot];
  if (*count == std::numeric_limits<int32_t>::max()) return false;
  ++*count;
  return true;
}

void Census::FlushCounts() {
  if (count_each_page_) return;  // counted at once
  int32_t pages = 0;
  for (size_t row = 0; row < PageMap::kRows; ++row) {
    const uint32_t total = page_map_.row_total(row);
    const int32_t added = static_cast<int32_t>(total - row_totals_flushed_[row]);
    row_totals_flushed_[row] = total;
    if (added != 0) *counter_of_row_[row] += added;
    pages += added;
  }
  *total_ += pages;
}

uint8_t Census::TakeInventoryPage(uint32_t index, const uint8_t* page) {
  // Inventory pages are trusted only where the bitmaps read so far say the next one lies.
  const size_t bitmap_bytes = page_size_ - PipBitsOffset;
  const uint64_t bits_so_far = static_cast<uint64_t>(FreePageMapBytes) * 8;
  if ((bits_so_far == uint64_t{index} + 1 || index == 1) &&
      FreePageMapBytes + bitmap_bytes <= FreePageMap.size()) {
    std::copy(page + PipBitsOffset, page + page_size_, FreePageMap.data() + FreePageMapBytes);
    FreePageMapBytes += static_cast<int32_t>(bitmap_bytes);
    return kPageInventoryType;
  }
  return MisplacedPipMarker;
}

std::string CorruptionReport() {
  return std::string(
             "Database is corrupted and need emergency repair - try to use gfix. \r\n"
             "If gfix will not help, ask for Vorlane Database Repair Tools or Services at \r\n") +
         kMakerWebAddress + " .";
}

Census::Census() = default;

ScanResult Census::ScanDatabase(const std::string& file_name, const Options& options,
                                ScanHost& host) {
  ScanResult result;
  // Closed before any report is shown, so a message box left open never holds the database.
  std::optional<PageFile> file;
  file.emplace(file_name, options.uncached_reads);  // throws OpenError

  result.file_size = file->size();
  ProgressStep = result.file_size > kLargeFileBytes ? kLargeProgressStep : kProgressStep;

  // Zero-filled so that a short file is judged by its own bytes only; kept apart until the
  // read succeeds, so a failed read leaves the previous header (and the table's megabytes) alone.
  std::array<uint8_t, kHeaderPageBytes> header{};
  if (file->ReadHead(header.data(), header.size()) < 0) {
    result.status = ScanStatus::kReadFailed;
    result.error = "Read error at page 0: " + SystemErrorText(errno);
    file.reset();
    host.ShowError(result.error);
    return result;
  }
  HeaderPage = header;
  const OdsLayout ods = layout();
  host.SetSizeLine(SizeLine(ods.page_size, result.file_size, decimal_separator_));
  if (!ods.PageSizeAccepted()) {
    result.status = ScanStatus::kRejected;
    result.error = PageSizeRejectedMessage(ods.page_size);
    file.reset();
    host.ShowError(result.error);
    return result;
  }
  if (header[ods::kPageTypeOffset] != ods::kHeaderPage) {
    // Refused like a rejected page size; what the file is instead, the caller words.
    std::vector<uint8_t> head(kIdentifyBytes);
    const long got = file->ReadHead(head.data(), head.size());
    result.status = ScanStatus::kRejected;
    result.not_database =
        IdentifyFile(head.data(), got < 0 ? 0 : static_cast<size_t>(got), result.file_size);
    return result;
  }
  host.SetFormatLine(FormatLine(ods));

  const size_t page_size = static_cast<size_t>(ods.page_size);
  const uint64_t pages = result.file_size / page_size;
  if (pages > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    // Page numbers and counts are 32-bit signed; such a file cannot be counted right.
    result.status = ScanStatus::kRejected;
    result.error = "The database has " + std::to_string(pages) +
                   " pages; at most 2147483647 pages can be counted";
    file.reset();
    host.ShowError(result.error);
    return result;
  }
  const uint32_t page_count = static_cast<uint32_t>(pages);
  result.page_count = page_count;
  StartCounting(ods, page_count);

  host.SetProgressMax(page_count);
  host.ResetRowCounters();
  CountInto(host.Counters());

  host.RepaintNow();
  host.ProcessMessages();
  UpdateGuard update(host);
  file->BeginPages(page_size);

  std::string reason;
  uint32_t until_tick = 0;  // pages left before the next tick; page 0 ticks
  for (uint32_t i = 0; i < page_count; ++i) {
    PageBuffer = file->NextPage(&reason);
    if (PageBuffer == nullptr) [[unlikely]] {
      result.status = ScanStatus::kReadFailed;
      result.error = "Read error at page " + std::to_string(i) + ": " + reason;
      FlushCounts();
      page_map_.Publish(i);
      FreePageMap = {};
      update.End();
      file.reset();
      host.ShowError(result.error);
      return result;
    }
    if (!CountPage(i, PageBuffer)) [[unlikely]] {
      host.ShowError("out of range " + std::to_string(i) + " " +
                     std::to_string(FreePageMap.size()));
    }

    if (until_tick == 0) {
      until_tick = ProgressStep;
      FlushCounts();
      page_map_.Publish(i + 1);
      host.SetProgressPosition(i);
      if (host.CancelRequested()) {
        result.status = ScanStatus::kCancelled;
        FreePageMap = {};
        return result;  // the guard ends the update; no end report
      }
      if (host.PaintWhileReading()) update.End();
      host.ProcessMessages();
      if (host.PaintWhileReading()) update.Begin();
    }
    --until_tick;
  }

  FlushCounts();
  page_map_.Publish(page_count);
  FreePageMap = {};
  update.End();
  host.RepaintNow();
  file.reset();
  // The row that takes unknown types is the bad row.
  if (*row_of_[MisplacedPipMarker] > 0) {
    result.corrupted = true;
    host.ShowError(CorruptionReport());
  }
  return result;
}

}  // namespace pagelore
