#include "census/page_file.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "census/header_page.h"
#include "census/large_buffer.h"

namespace pagelore {

namespace {

// Block read size: large enough that direct reads run at the device's speed.
constexpr size_t kBlockBytes = size_t{1} << 20;
// Alignment of buffer, offsets and lengths for direct reads (covers 512 and 4096-byte sectors).
constexpr size_t kAlignment = 4096;
// Room before the block for the first part of a page that straddles two blocks.
constexpr size_t kCarryBytes = static_cast<size_t>(kLargestPageSize);

std::string OpenMessage(const std::string& absolute, const std::string& reason) {
  return "Cannot open file \"" + absolute + "\". " + reason;
}

}  // namespace

std::string SystemErrorText(int error_number) {
  std::string text = std::strerror(error_number);
  if (text.size() > 256) text.resize(256);
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    if (c <= ' ' || c == '.') {
      text.pop_back();
    } else {
      break;
    }
  }
  return text;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return absolute.lexically_normal().string();
}

PageFile::PageFile(const std::string& path, bool uncached) : uncached_(uncached) {
  // Taken before the open so that the error text below belongs to the open.
  const std::string absolute = AbsolutePath(path);
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is dropped again below.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fd_ = ::open(path.c_str(), flags | (uncached ? O_DIRECT : 0));
  direct_ = uncached && fd_ >= 0;
  if (fd_ < 0 && uncached && errno == EINVAL) {
    // The file system refuses O_DIRECT (tmpfs): read normally and drop the cache behind us.
    fd_ = ::open(path.c_str(), flags);
  }
  if (fd_ < 0) throw OpenError(OpenMessage(absolute, SystemErrorText(errno)));

  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int saved = errno;
    ::close(fd_);
    throw OpenError(OpenMessage(absolute, SystemErrorText(saved)));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd_);
    throw OpenError(OpenMessage(absolute, SystemErrorText(EISDIR)));
  }
  if (S_ISREG(st.st_mode)) {
    size_ = static_cast<uint64_t>(st.st_size);
#ifdef BLKGETSIZE64
  } else if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) {
      const int saved = errno;
      ::close(fd_);
      throw OpenError(OpenMessage(absolute, SystemErrorText(saved)));
    }
    size_ = bytes;
#endif
  } else {
    ::close(fd_);
    throw OpenError(OpenMessage(absolute, "Not a regular file or block device"));
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);

  try {
    buffer_ = LargeBuffer(kCarryBytes + kBlockBytes);
  } catch (const std::bad_alloc&) {
    ::close(fd_);
    throw OpenError(OpenMessage(absolute, SystemErrorText(ENOMEM)));
  }
  block_ = buffer_.data() + kCarryBytes;
}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
}

long PageFile::ReadHead(uint8_t* dest, size_t length) {
  // Through the aligned block so that a direct read is legal whatever `dest` is.
  const size_t want = (length + kAlignment - 1) / kAlignment * kAlignment;
  ssize_t got;
  do {
    got = ::pread(fd_, block_, want, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && errno == EINVAL && direct_) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_DIRECT);
    direct_ = false;
    return ReadHead(dest, length);
  }
  if (got < 0) return -1;
  const size_t n = static_cast<size_t>(got) < length ? static_cast<size_t>(got) : length;
  std::memcpy(dest, block_, n);
  if (uncached_ && !direct_) ::posix_fadvise(fd_, 0, static_cast<off_t>(want), POSIX_FADV_DONTNEED);
  return static_cast<long>(n);
}

void PageFile::BeginPages(size_t page_size) {
  page_size_ = page_size;
  cursor_ = end_ = block_;
  next_offset_ = 0;
  at_end_ = false;
}

long PageFile::FillBlock() {
  size_t filled = 0;
  while (filled < kBlockBytes) {
    const ssize_t got = ::pread(fd_, block_ + filled, kBlockBytes - filled,
                                static_cast<off_t>(next_offset_ + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && direct_) {
        // Some file systems accept O_DIRECT at open and refuse it on read.
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_DIRECT);
        direct_ = false;
        continue;
      }
      return -1;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
    // A direct read at the end returns a short, unaligned count: the file ends there.
    if (direct_ && filled % kAlignment != 0) break;
  }
  // Only the pages counted at the start are read, so a short block is the end of the scan.
  if (filled < kBlockBytes) at_end_ = true;
  if (uncached_ && !direct_ && filled > 0) {
    ::posix_fadvise(fd_, static_cast<off_t>(next_offset_), static_cast<off_t>(filled),
                    POSIX_FADV_DONTNEED);
  }
  next_offset_ += filled;
  return static_cast<long>(filled);
}

const uint8_t* PageFile::NextPageFromNextBlock(std::string* error) {
  // Finish the page across the block boundary: its first part goes just before the block.
  const size_t carried = static_cast<size_t>(end_ - cursor_);
  uint8_t* start = block_ - carried;
  std::memmove(start, cursor_, carried);
  const long got = at_end_ ? 0 : FillBlock();
  if (got < 0) {
    *error = SystemErrorText(errno);
    cursor_ = end_ = block_;
    return nullptr;
  }
  cursor_ = start;
  end_ = block_ + got;
  if (static_cast<size_t>(end_ - cursor_) < page_size_) {
    *error = "unexpected end of file";
    return nullptr;
  }
  const uint8_t* page = cursor_;
  cursor_ += page_size_;
  return page;
}

}  // namespace pagelore
