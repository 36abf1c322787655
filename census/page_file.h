// Read-only access to a database file: the header, then every page in order.
#ifndef PAGELORE_CENSUS_PAGE_FILE_H_
#define PAGELORE_CENSUS_PAGE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace pagelore {

// A file that cannot be opened for reading. what() is the full message:
// Cannot open file "<absolute path>". <reason>
class OpenError : public std::runtime_error {
 public:
  OpenError(const std::string& absolute_path, const std::string& reason)
      : std::runtime_error("Cannot open file \"" + absolute_path + "\". " + reason) {}
};

// `path` made absolute against the current directory, as the messages name files.
std::string AbsolutePath(const std::string& path);

// A database file opened read-only and shared: the running server may keep reading and writing
// it, nothing is locked and nothing is ever written.
//
// Pages are handed out one per call in file order. Underneath, the file is read in large aligned
// blocks, several at a time, so that the device is never idle while the pages of one block are
// counted; with `uncached` those reads bypass the system cache (O_DIRECT), or, where the file
// system refuses that, the cache is told to drop what was read. A regular file read through the
// cache on a local file system is mapped instead of copied, one window at a time.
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
  // True when the pages are read through a mapping of the file rather than copied by reads.
  bool mapped() const { return mapped_; }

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
  // What the platform's reading needs (descriptors, the blocks in flight, the mapping); each
  // platform's source file defines it.
  struct Reader;

  // NextPage once the current block holds no whole page more.
  const uint8_t* NextPageFromNextBlock(std::string* error);

  std::unique_ptr<Reader> reader_;
  uint64_t size_ = 0;
  bool direct_ = false;
  bool mapped_ = false;

  size_t page_size_ = 0;
  const uint8_t* cursor_ = nullptr;  // next unread byte
  const uint8_t* end_ = nullptr;     // end of valid bytes
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_PAGE_FILE_H_
