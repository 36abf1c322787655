#include "census/scan.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>

#include "census/ods.h"
#include "census/page_file.h"

namespace pagelore {

namespace {

// The reason part of an OpenError's message, which reads Cannot open file "<path>". <reason>.
std::string OpenFailureReason(const std::string& message, const std::string& path) {
  const std::string prefix = "Cannot open file \"" + path + "\". ";
  return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

}  // namespace

PageRows DefaultPageRows() {
  constexpr uint8_t kUnknownRow = ods::kFirstUnknownPageType;
  constexpr uint8_t kFreeRow = kUnknownRow + 1;
  static_assert(kFreeRow < PageMap::kRows);
  PageRows rows;
  for (size_t t = 0; t < rows.in_use.size(); ++t) {
    rows.in_use[t] = t < ods::kFirstUnknownPageType ? static_cast<uint8_t>(t) : kUnknownRow;
  }
  rows.free = kFreeRow;
  return rows;
}

Census::Census() {
  SetRows(DefaultPageRows());
}

Census::~Census() = default;

void Census::SetRows(const PageRows& rows) {
  rows_ = rows;
  for (size_t t = 0; t < rows.in_use.size(); ++t) {
    row_of_[t] = static_cast<uint8_t>(rows.in_use[t] % PageMap::kRows);
  }
  rows_.in_use[ods::kFirstExtraBlobPage] = rows_.in_use[ods::kBlobPage];
  rows_.in_use[ods::kLastExtraBlobPage] = rows_.in_use[ods::kBlobPage];
  row_of_[ods::kFirstExtraBlobPage] = row_of_[ods::kBlobPage];
  row_of_[ods::kLastExtraBlobPage] = row_of_[ods::kBlobPage];
  std::fill(row_of_.begin() + rows.in_use.size(), row_of_.end(),
            static_cast<uint8_t>(rows.free % PageMap::kRows));
}

void Census::AddConsumer(PageConsumer* consumer) {
  consumers_.push_back(consumer);
}

void Census::RemoveConsumer(PageConsumer* consumer) {
  std::erase(consumers_, consumer);
}

void Census::StartCounting(const OdsLayout& layout, uint32_t page_count) {
  page_size_ = static_cast<size_t>(layout.page_size);
  pip_bits_offset_ = layout.pip_bits_offset;
  free_page_map_.assign(page_count / 8 + page_size_, 0);
  free_page_map_bytes_ = 0;
  page_map_.Reset(page_count);
}

uint8_t Census::TakeInventoryPage(uint32_t index, const uint8_t* page) {
  // Inventory pages are trusted only where the bitmaps read so far say the next one lies.
  const size_t bitmap_bytes = page_size_ - pip_bits_offset_;
  const uint64_t bits_so_far = uint64_t{free_page_map_bytes_} * 8;
  if ((bits_so_far == uint64_t{index} + 1 || index == 1) &&
      free_page_map_bytes_ + bitmap_bytes <= free_page_map_.size()) {
    std::copy(page + pip_bits_offset_, page + page_size_,
              free_page_map_.data() + free_page_map_bytes_);
    free_page_map_bytes_ += bitmap_bytes;
    return ods::kInventoryPage;
  }
  return kMisplacedInventoryType;
}

ScanStatus Census::Fail(ScanStatus status, ScanError::What what) {
  error_.what = what;
  file_.reset();
  status_ = status;
  return status_;
}

void Census::Finish(ScanStatus status) {
  page_map_.Publish(pages_read_);
  free_page_map_ = {};
  file_.reset();
  status_ = status;
  for (PageConsumer* consumer : consumers_) consumer->End(status == ScanStatus::kComplete);
}

ScanStatus Census::Open(const std::string& path, const Options& options) {
  if (status_ == ScanStatus::kReading) Finish(ScanStatus::kCancelled);
  path_ = AbsolutePath(path);
  error_ = ScanError{};
  error_.file = path_;
  file_size_ = 0;
  header_read_ = false;
  page_count_ = 0;
  pages_read_ = 0;
  try {
    file_ = std::make_unique<PageFile>(path_, options.uncached_reads);
  } catch (const OpenError& e) {
    error_.reason = OpenFailureReason(e.what(), path_);
    return Fail(ScanStatus::kOpenFailed, ScanError::What::kOpen);
  }
  file_size_ = file_->size();
  progress_step_ = file_size_ > kLargeFileBytes ? kLargeProgressStep : kProgressStep;

  // Zero-filled so that a short file is judged by its own bytes only; kept apart until the
  // read succeeds, so a failed read leaves the previous header (and the table's megabytes) alone.
  std::array<uint8_t, kHeaderPageBytes> header{};
  if (file_->ReadHead(header.data(), header.size()) < 0) {
    error_.reason = SystemErrorText(errno);
    error_.page = 0;
    return Fail(ScanStatus::kReadFailed, ScanError::What::kRead);
  }
  header_ = header;
  header_read_ = true;
  const OdsLayout ods = layout();
  if (!ods.PageSizeAccepted()) {
    error_.value = ods.page_size;
    return Fail(ScanStatus::kRejected, ScanError::What::kPageSize);
  }
  if (header_[ods::kPageTypeOffset] != ods::kHeaderPage) {
    // Refused like a rejected page size, after that test; what the file is instead is looked
    // at only here, off the path of every database.
    std::vector<uint8_t> head(kIdentifyBytes);
    const long got = file_->ReadHead(head.data(), head.size());
    error_.identity = IdentifyFile(head.data(), got < 0 ? 0 : static_cast<size_t>(got), file_size_);
    return Fail(ScanStatus::kRejected, ScanError::What::kNotDatabase);
  }
  const uint64_t pages = file_size_ / static_cast<uint64_t>(ods.page_size);
  if (pages > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    // Page numbers and counts are 32-bit signed; such a file cannot be counted right.
    error_.value = static_cast<int64_t>(pages);
    return Fail(ScanStatus::kRejected, ScanError::What::kTooManyPages);
  }
  try {
    StartCounting(ods, static_cast<uint32_t>(pages));
  } catch (const std::exception& e) {
    // Out of memory for the free-page map of a huge file, say.
    error_.reason = e.what();
    return Fail(ScanStatus::kOpenFailed, ScanError::What::kNoMemory);
  }
  page_count_ = static_cast<uint32_t>(pages);
  file_->BeginPages(page_size_);
  status_ = ScanStatus::kReading;

  if (!consumers_.empty()) {
    const ods::HeaderLayout& row = ods::HeaderLayoutFor(ods.ods_pattern);
    ScanFormat format;
    format.layout = &row;
    format.ods_major = ods.ods_major;
    format.ods_minor = ods.ods_minor;
    format.page_size = static_cast<uint32_t>(ods.page_size);
    format.first_page = 0;
    format.page_count = page_count_;
    format.header = header_.data();
    format.header_bytes = header_.size();
    for (PageConsumer* consumer : consumers_) consumer->Begin(format);
  }
  return status_;
}

ScanStatus Census::Step(uint32_t max_pages) {
  if (status_ != ScanStatus::kReading) return status_;
  const uint32_t end =
      page_count_ - pages_read_ <= max_pages ? page_count_ : pages_read_ + max_pages;
  std::string reason;
  uint32_t index = pages_read_;
  if (consumers_.empty()) {
    // The loop of every scan without further readers: nothing but the read and the count.
    for (; index < end; ++index) {
      const uint8_t* page = file_->NextPage(&reason);
      if (page == nullptr) [[unlikely]]
        break;
      CountPage(index, page);
    }
  } else {
    for (; index < end; ++index) {
      const uint8_t* page = file_->NextPage(&reason);
      if (page == nullptr) [[unlikely]]
        break;
      const bool free = CountPage(index, page);
      for (PageConsumer* consumer : consumers_) consumer->Page(index, page, free);
    }
  }
  pages_read_ = index;
  if (index < end) {
    error_.what = ScanError::What::kRead;
    error_.page = index;
    error_.reason = reason;
    Finish(ScanStatus::kReadFailed);
  } else if (index == page_count_) {
    Finish(ScanStatus::kComplete);
  } else {
    page_map_.Publish(index);
  }
  return status_;
}

void Census::Cancel() {
  if (status_ == ScanStatus::kReading) {
    Finish(ScanStatus::kCancelled);
  } else if (status_ == ScanStatus::kComplete && pages_read_ == page_count_) {
    status_ = ScanStatus::kCancelled;
  }
}

}  // namespace pagelore
