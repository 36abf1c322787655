#include "census/scan.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>

#include "census/error_text.h"
#include "census/header_fields.h"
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
  bitmap_base_ = 0;
  bit_offset_ = 0;
  page_map_.Reset(page_count);
}

uint8_t Census::TakeInventoryPage(uint32_t bit, const uint8_t* page) {
  // Inventory pages are trusted only where the bitmaps read so far say the next one lies.
  const size_t bitmap_bytes = page_size_ - pip_bits_offset_;
  const uint64_t bits_so_far = uint64_t{free_page_map_bytes_} * 8;
  const bool first = bit == 1 && bitmap_base_ == 0 && free_page_map_bytes_ == 0;
  if ((bits_so_far == uint64_t{bit} + 1 || first) &&
      free_page_map_bytes_ + bitmap_bytes <= free_page_map_.size()) {
    std::copy(page + pip_bits_offset_, page + page_size_,
              free_page_map_.data() + free_page_map_bytes_);
    free_page_map_bytes_ += bitmap_bytes;
    return ods::kInventoryPage;
  }
  return kMisplacedInventoryType;
}

void Census::SetFileOffset(uint32_t index, uint32_t first_number) {
  bit_offset_ = first_number - bitmap_base_ - index;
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
  options_ = options;
  error_ = ScanError{};
  error_.file = path_;
  pending_error_ = ScanError{};
  place_ = FilePlace{};
  header_page_.clear();
  next_file_ = 0;
  file_end_ = 0;
  later_file_header_ = false;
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

  // The largest header page in one read. Zero-filled so that a short file is judged by its own
  // bytes only; kept apart until the read succeeds, so a failed read leaves the previous header
  // (and the table's megabytes) alone.
  std::vector<uint8_t> head(kMaxHeaderPageBytes, 0);
  const long got = file_->ReadHead(head.data(), head.size());
  if (got < 0) {
    error_.reason = SystemErrorText(errno);
    error_.page = 0;
    return Fail(ScanStatus::kReadFailed, ScanError::What::kRead);
  }
  std::copy(head.begin(), head.begin() + header_.size(), header_.begin());
  header_read_ = true;
  const OdsLayout ods = layout();
  header_page_.assign(head.begin(), head.begin() + static_cast<size_t>(got));
  if (ods.page_size > 0 && header_page_.size() > static_cast<size_t>(ods.page_size)) {
    header_page_.resize(static_cast<size_t>(ods.page_size));
  }
  if (!ods.PageSizeAccepted()) {
    error_.value = ods.page_size;
    return Fail(ScanStatus::kRejected, ScanError::What::kPageSize);
  }
  if (header_[ods::kPageTypeOffset] != ods::kHeaderPage) {
    // Refused like a rejected page size, after that test; what the file is instead is looked
    // at only here, off the path of every database.
    std::vector<uint8_t> identify(kIdentifyBytes);
    const long read = file_->ReadHead(identify.data(), identify.size());
    error_.identity =
        IdentifyFile(identify.data(), read < 0 ? 0 : static_cast<size_t>(read), file_size_);
    return Fail(ScanStatus::kRejected, ScanError::What::kNotDatabase);
  }
  const uint64_t own_pages = file_size_ / static_cast<uint64_t>(ods.page_size);
  if (own_pages > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    // Page numbers and counts are 32-bit signed; such a file cannot be counted right.
    error_.value = static_cast<int64_t>(own_pages);
    return Fail(ScanStatus::kRejected, ScanError::What::kTooManyPages);
  }
  page_size_ = static_cast<size_t>(ods.page_size);
  const HeaderFields fields = DecodeHeader(header_page_.data(), header_page_.size());
  FindFiles(fields);
  progress_step_ = file_size_ > kLargeFileBytes ? kLargeProgressStep : kProgressStep;

  // Database page numbers the scan spans, and where a lone later file's bitmaps start.
  uint64_t pages = 0;
  uint64_t number_end = 0;
  for (size_t i = 0; i < place_.files.size(); ++i) {
    const ScanFile& f = place_.files[i];
    pages += f.pages;
    const bool own_header = i > 0 || place_.role == FileRole::kSecondary;
    const uint64_t numbers = own_header && f.pages > 0 ? f.pages - 1 : f.pages;
    number_end = std::max(number_end, uint64_t{f.first_page} + numbers);
  }
  const uint32_t first_number =
      place_.role == FileRole::kSecondary ? place_.files[0].first_page : 0;
  const uint64_t per_inventory_page = ods.PagesPerInventoryPage();
  const uint64_t base =
      per_inventory_page > 0 ? first_number / per_inventory_page * per_inventory_page : 0;
  const uint64_t bits = number_end - base;
  constexpr uint64_t kMaxPages = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (pages > kMaxPages || bits > kMaxPages) {
    error_.value = static_cast<int64_t>(std::max(pages, bits));
    return Fail(ScanStatus::kRejected, ScanError::What::kTooManyPages);
  }
  // A later file's header names its first page number: a damaged one near the top would carry
  // the numbers past what the counts (and 32-bit page numbers) hold.
  if (number_end > kMaxPages + 1) {  // its last page past kMaxPages
    error_.value = first_number;
    return Fail(ScanStatus::kRejected, ScanError::What::kPageNumbersTooHigh);
  }
  try {
    StartCounting(ods, static_cast<uint32_t>(pages));
    free_page_map_.assign(bits / 8 + page_size_, 0);
  } catch (const std::exception& e) {
    // Out of memory for the free-page map of a huge file, say.
    error_.reason = e.what();
    return Fail(ScanStatus::kOpenFailed, ScanError::What::kNoMemory);
  }
  bitmap_base_ = static_cast<uint32_t>(base);
  if (place_.role == FileRole::kSecondary) {
    // Nothing in this file says which of the pages before its first inventory page are free:
    // they count as in use, and that inventory page is expected where the layout puts it.
    free_page_map_bytes_ = static_cast<size_t>(per_inventory_page / 8);
  }
  page_count_ = static_cast<uint32_t>(pages);
  status_ = ScanStatus::kReading;
  OpenNextFile();

  if (!consumers_.empty()) {
    const ods::HeaderLayout& row = ods::HeaderLayoutFor(ods.ods_pattern);
    ScanFormat format;
    format.layout = &row;
    format.ods_major = ods.ods_major;
    format.ods_minor = ods.ods_minor;
    format.page_size = static_cast<uint32_t>(ods.page_size);
    format.first_page = first_number;
    format.page_count = static_cast<uint32_t>(number_end - first_number);
    format.last_file = place_.role != FileRole::kSecondary || fields.continuation_files.empty();
    format.header = header_page_.data();
    format.header_bytes = header_page_.size();
    for (PageConsumer* consumer : consumers_) consumer->Begin(format);
  }
  return status_;
}

void Census::FindFiles(const HeaderFields& first) {
  place_.sequence = first.sequence.value_or(0);
  place_.role = place_.sequence > 0   ? FileRole::kSecondary
                : first.active_shadow ? FileRole::kShadow
                                      : FileRole::kDatabase;
  if (place_.role == FileRole::kShadow) place_.shadow_of = first.root_file_name.value_or("");
  const uint32_t own_number = ods::LoadU32(header_.data() + ods::kPageNumberOffset);
  place_.files.push_back({path_, place_.role == FileRole::kSecondary ? own_number : 0,
                          static_cast<uint32_t>(file_size_ / page_size_)});
  // A file scanned alone is all the scan covers.
  if (place_.role == FileRole::kSecondary) return;

  // Each header names the next file and the last database page of its own file. The engine
  // opens the name as stored (it made it absolute when the file was added): so does the scan,
  // a relative one against the current directory.
  const HeaderFields* at = &first;
  HeaderFields next_fields;
  std::vector<uint8_t> next_header(page_size_);
  const bool own_numbers = layout().row->own_page_numbers;
  while (!at->continuation_files.empty()) {
    const std::string name = AbsolutePath(at->continuation_files.back());
    ScanError error;
    error.file = name;
    error.later_file = true;
    const uint32_t previous_start = place_.files.back().first_page;
    // The next file starts after the last page of this one; a start that does not move on would
    // lead round in a circle.
    if (!at->last_page || *at->last_page == std::numeric_limits<uint32_t>::max() ||
        *at->last_page + 1 <= previous_start) {
      error.what = ScanError::What::kNotNextFile;
      error.page = previous_start;
      error.value = ScanError::kNoLastPage;
      pending_error_ = error;
      return;
    }
    const uint32_t start = *at->last_page + 1;
    uint64_t size = 0;
    try {
      PageFile file(name, options_.uncached_reads);
      size = file.size();
      std::fill(next_header.begin(), next_header.end(), 0);
      const long got = file.ReadHead(next_header.data(), next_header.size());
      if (got < 0) {
        error.what = ScanError::What::kRead;
        error.page = start;
        error.reason = SystemErrorText(errno);
        pending_error_ = error;
        return;
      }
      next_header.resize(static_cast<size_t>(got));
    } catch (const OpenError& e) {
      error.what = ScanError::What::kOpen;
      error.reason = OpenFailureReason(e.what(), name);
      pending_error_ = error;
      return;
    }
    next_fields = DecodeHeader(next_header.data(), next_header.size());
    next_header.resize(page_size_);
    const uint32_t stated = next_header.size() >= ods::kPageHeaderSize
                                ? ods::LoadU32(next_header.data() + ods::kPageNumberOffset)
                                : 0;
    if (next_header[ods::kPageTypeOffset] != ods::kHeaderPage ||
        next_fields.page_size != static_cast<int32_t>(page_size_) ||
        (own_numbers && stated != start)) {
      error.what = ScanError::What::kNotNextFile;
      error.page = start;
      error.value = next_header[ods::kPageTypeOffset] == ods::kHeaderPage &&
                            next_fields.page_size == static_cast<int32_t>(page_size_)
                        ? int64_t{stated}
                        : ScanError::kNoHeaderPage;
      pending_error_ = error;
      return;
    }
    // Open refuses a total above what can be counted.
    const uint64_t pages = size / page_size_;
    file_size_ += size;
    place_.files.push_back({name, start, static_cast<uint32_t>(pages)});
    at = &next_fields;
  }
}

bool Census::OpenNextFile() {
  if (next_file_ >= place_.files.size()) {
    if (pending_error_.what != ScanError::What::kNone) {
      error_ = pending_error_;
      Finish(ScanStatus::kReadFailed);
    } else {
      Finish(ScanStatus::kComplete);
    }
    return false;
  }
  const ScanFile& f = place_.files[next_file_];
  if (next_file_ > 0) {
    try {
      file_ = std::make_unique<PageFile>(f.path, options_.uncached_reads);
    } catch (const OpenError& e) {
      error_.what = ScanError::What::kOpen;
      error_.file = f.path;
      error_.later_file = true;
      error_.reason = OpenFailureReason(e.what(), f.path);
      Finish(ScanStatus::kReadFailed);
      return false;
    }
  }
  file_->BeginPages(page_size_);
  later_file_header_ = next_file_ > 0 || place_.role == FileRole::kSecondary;
  SetFileOffset(later_file_header_ ? pages_read_ + 1 : pages_read_, f.first_page);
  file_end_ = pages_read_ + f.pages;
  ++next_file_;
  return true;
}

bool Census::ReadPages(uint32_t count) {
  std::string reason;
  uint32_t index = pages_read_;
  const uint32_t end = index + count;
  bool failed = false;
  if (later_file_header_ && index < end) {
    // A later file's own header page: a header page in use, outside the database's page
    // numbers, so no consumer is handed it.
    const uint8_t* page = file_->NextPage(&reason);
    if (page == nullptr) {
      failed = true;
    } else {
      page_map_.Record(index, row_of_[ods::kHeaderPage]);
      ++index;
      later_file_header_ = false;
    }
  }
  if (failed) {
    // Reported below at the file's first page.
  } else if (consumers_.empty()) {
    // The loop of every scan without further readers: nothing but the read and the count.
    for (; index < end; ++index) {
      const uint8_t* page = file_->NextPage(&reason);
      if (page == nullptr) [[unlikely]]
        break;
      CountPage(index, page);
    }
  } else {
    const uint32_t number_offset = bit_offset_ + bitmap_base_;
    for (; index < end; ++index) {
      const uint8_t* page = file_->NextPage(&reason);
      if (page == nullptr) [[unlikely]]
        break;
      const bool free = CountPage(index, page);
      for (PageConsumer* consumer : consumers_) consumer->Page(index + number_offset, page, free);
    }
  }
  pages_read_ = index;
  if (index == end) return true;
  const ScanFile& f = place_.files[next_file_ - 1];
  error_.what = ScanError::What::kRead;
  error_.page = later_file_header_ ? f.first_page : index + bit_offset_ + bitmap_base_;
  error_.reason = reason;
  if (next_file_ > 1) {
    error_.file = f.path;
    error_.later_file = true;
  }
  Finish(ScanStatus::kReadFailed);
  return false;
}

ScanStatus Census::Step(uint32_t max_pages) {
  if (status_ != ScanStatus::kReading) return status_;
  uint32_t left = max_pages;
  while (true) {
    // The next file is opened as soon as one ends, so the step that reads the last page of the
    // last file ends the scan.
    if (pages_read_ == file_end_) {
      if (!OpenNextFile()) return status_;
      continue;
    }
    if (left == 0) break;
    const uint32_t count = std::min(left, file_end_ - pages_read_);
    if (!ReadPages(count)) return status_;
    left -= count;
  }
  page_map_.Publish(pages_read_);
  return status_;
}

std::optional<uint32_t> Census::ScanPlaceOf(uint32_t number) const {
  uint32_t place = 0;
  for (size_t i = 0; i < place_.files.size(); ++i) {
    const ScanFile& f = place_.files[i];
    // A later file's own header page comes before its database pages.
    const uint32_t own_header = i > 0 || place_.role == FileRole::kSecondary ? 1 : 0;
    const uint32_t numbers = f.pages - std::min(f.pages, own_header);
    if (number >= f.first_page && number - f.first_page < numbers) {
      return place + own_header + (number - f.first_page);
    }
    place += f.pages;
  }
  return std::nullopt;
}

void Census::Cancel() {
  if (status_ == ScanStatus::kReading) {
    Finish(ScanStatus::kCancelled);
  } else if (status_ == ScanStatus::kComplete && pages_read_ == page_count_) {
    status_ = ScanStatus::kCancelled;
  }
}

}  // namespace pagelore
