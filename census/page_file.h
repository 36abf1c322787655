// Read-only access to a database file: the header, then every page in order.
#ifndef PAGELORE_CENSUS_PAGE_FILE_H_
#define PAGELORE_CENSUS_PAGE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "census/large_buffer.h"

namespace pagelore {

// A file that cannot be opened for reading. what() is the full message:
// Cannot open file "<absolute path>". <system text>
class OpenError : public std::runtime_error {
 public:
  explicit OpenError(const std::string& message) : std::runtime_error(message) {}
};

// The system's text for an error number, trimmed of trailing blanks, control characters and
// full stops.
std::string SystemErrorText(int error_number);

// `path` made absolute against the current directory, as the messages name files.
std::string AbsolutePath(const std::string& path);

// A database file opened read-only and shared: the running server may keep reading and writing
// it, nothing is locked and nothing is ever written.
//
// Pages are handed out one per call in file order. Underneath, the file is read in large
// aligned blocks; with `uncached` those reads bypass the system cache (O_DIRECT), or, where the
// file system refuses that, the cache is told to drop what was read.
class PageFile {
 public:
  // Throws OpenError. Only regular files and block devices are accepted, so a FIFO or a
  // character device can never block or feed the scan forever.
  PageFile(const std::string& path, bool uncached);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Bytes in the file (for a block device, the device's size), taken at open.
  uint64_t size() const { return size_; }
  // True while reads bypass the system cache through O_DIRECT.
  bool direct() const { return direct_; }

  // Copies up to `length` bytes from the start of the file into `dest`; returns how many were
  // read, or -1 with errno set.
  long ReadHead(uint8_t* dest, size_t length);

  // Starts handing out pages of `page_size` bytes from offset 0.
  void BeginPages(size_t page_size);

  // The next page, valid until the following call; nullptr when it cannot be read in full, with
  // the reason in `error` ("unexpected end of file" or the system's text).
  const uint8_t* NextPage(std::string* error) {
    // Inline: all but about one page in a block are handed out here, at the cost of a compare.
    if (static_cast<size_t>(end_ - cursor_) >= page_size_) {
      const uint8_t* page = cursor_;
      cursor_ += page_size_;
      return page;
    }
    return NextPageFromNextBlock(error);
  }

 private:
  // NextPage once the current block holds no whole page more.
  const uint8_t* NextPageFromNextBlock(std::string* error);
  // Reads the next block into the block area; returns bytes read, 0 at end, -1 on error.
  long FillBlock();

  int fd_ = -1;
#ifdef _WIN32
  void* handle_ = nullptr;  // the file's HANDLE (page_file_windows.cc)
#endif
  uint64_t size_ = 0;
  bool uncached_ = false;
  bool direct_ = false;

  // Buffer: [carry area][block area]. A page that straddles two blocks is finished by copying
  // its first part to the end of the carry area, just before the freshly read block.
  LargeBuffer buffer_;
  uint8_t* block_ = nullptr;  // start of the block area
  size_t page_size_ = 0;
  const uint8_t* cursor_ = nullptr;  // next unread byte
  const uint8_t* end_ = nullptr;     // end of valid bytes
  uint64_t next_offset_ = 0;         // file offset of the next block read
  bool at_end_ = false;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_PAGE_FILE_H_
