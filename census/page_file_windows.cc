// The page file on Windows: CreateFileW with read-only access, shared for reading, writing and
// deleting so that a running server goes on undisturbed, the sequential-scan hint, and, for
// uncached reads, FILE_FLAG_NO_BUFFERING with sector-aligned buffer, offsets and lengths.
// Paths arrive in UTF-8 and go to the system in UTF-16, so any name the system allows works.
#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "census/header_page.h"
#include "census/large_buffer.h"
#include "census/page_file.h"
#include "census/text_windows.h"

namespace pagelore {

namespace {

// Block read size: large enough that uncached reads run at the device's speed.
constexpr size_t kBlockBytes = size_t{1} << 20;
// Alignment of buffer, offsets and lengths for uncached reads: a multiple of the 512 and
// 4096-byte sectors of disks; a volume with larger sectors is read through the cache.
constexpr size_t kAlignment = 4096;
// Room before the block for the first part of a page that straddles two blocks.
constexpr size_t kCarryBytes = static_cast<size_t>(kLargestPageSize);

HANDLE Open(const std::wstring& path, bool uncached) {
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | (uncached ? FILE_FLAG_NO_BUFFERING : 0);
  return ::CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// The volume's sector size when the system tells it, else 0.
size_t SectorBytes(HANDLE handle) {
  FILE_STORAGE_INFO storage;
  if (!::GetFileInformationByHandleEx(handle, FileStorageInfo, &storage, sizeof storage)) return 0;
  return storage.LogicalBytesPerSector;
}

bool ReadAt(HANDLE handle, uint8_t* dest, size_t length, uint64_t offset, size_t* got) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!::ReadFile(handle, dest, static_cast<DWORD>(length), &read, &at)) {
    if (::GetLastError() != ERROR_HANDLE_EOF) return false;
    read = 0;
  }
  *got = read;
  return true;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (path.empty() || length == 0) return path;
  std::wstring absolute(length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), length, absolute.data(), nullptr);
  if (written == 0 || written >= length) return path;
  absolute.resize(written);
  return Utf8FromWide(absolute);
}

// The handle and the one block being read: reads go one block at a time in this thread, the
// system's read-ahead (the sequential-scan hint) keeping the device busy meanwhile.
struct PageFile::Reader {
  ~Reader() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }

  // Reads the next block into the block area; returns bytes read, 0 at end, -1 on error (the
  // reason in GetLastError).
  long FillBlock(bool direct);

  HANDLE handle = INVALID_HANDLE_VALUE;
  // [carry area][block area]: a page that straddles two blocks is finished by copying its first
  // part to the end of the carry area, just before the freshly read block.
  LargeBuffer buffer;
  uint8_t* block = nullptr;  // start of the block area
  uint64_t next_offset = 0;  // of the next block
  bool at_end = false;
};

long PageFile::Reader::FillBlock(bool direct) {
  size_t filled = 0;
  while (filled < kBlockBytes) {
    size_t got = 0;
    if (!ReadAt(handle, block + filled, kBlockBytes - filled, next_offset + filled, &got)) {
      return -1;
    }
    if (got == 0) break;
    filled += got;
    // An unbuffered read at the end returns a short, unaligned count: the file ends there.
    if (direct && filled % kAlignment != 0) break;
  }
  // Only the pages counted at the start are read, so a short block is the end of the scan.
  if (filled < kBlockBytes) at_end = true;
  next_offset += filled;
  return static_cast<long>(filled);
}

PageFile::PageFile(const std::string& path, bool uncached) : reader_(std::make_unique<Reader>()) {
  const std::string absolute = AbsolutePath(path);
  const std::wstring wide = WideFromUtf8(path);
  HANDLE handle = Open(wide, uncached);
  direct_ = uncached && handle != INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE && uncached && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    // A file system that refuses unbuffered access: read through the cache.
    handle = Open(wide, false);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // Opening a directory fails as "access denied", which would send the user to the
    // permissions; say what it is instead.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw OpenError(absolute, "Is a directory");
    }
    throw OpenError(absolute, WindowsErrorText(error));
  }
  reader_->handle = handle;
  if (direct_ && SectorBytes(handle) > kAlignment) {
    ::CloseHandle(handle);
    reader_->handle = handle = Open(wide, false);
    direct_ = false;
    if (handle == INVALID_HANDLE_VALUE) {
      throw OpenError(absolute, WindowsErrorText(::GetLastError()));
    }
  }

  // The reader closes the handle as the exception unwinds.
  auto refuse = [&](const std::string& reason) { throw OpenError(absolute, reason); };
  // Disk files and volumes only: a pipe or a console could block or feed the scan forever.
  if (::GetFileType(handle) != FILE_TYPE_DISK) refuse("Not a regular file or block device");
  LARGE_INTEGER bytes;
  if (::GetFileSizeEx(handle, &bytes)) {
    size_ = static_cast<uint64_t>(bytes.QuadPart);
  } else {
    // A volume opened as \\.\X: has no file size, but a length.
    GET_LENGTH_INFORMATION length;
    DWORD returned = 0;
    if (!::DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                           &returned, nullptr)) {
      refuse(WindowsErrorText(::GetLastError()));
    }
    size_ = static_cast<uint64_t>(length.Length.QuadPart);
  }

  try {
    reader_->buffer = LargeBuffer(kCarryBytes + kBlockBytes);
  } catch (const std::bad_alloc&) {
    refuse(WindowsErrorText(ERROR_NOT_ENOUGH_MEMORY));
  }
  reader_->block = reader_->buffer.data() + kCarryBytes;
}

PageFile::~PageFile() = default;

long PageFile::ReadHead(uint8_t* dest, size_t length) {
  // Through the aligned block so that an unbuffered read is legal whatever `dest` is.
  const size_t want = (length + kAlignment - 1) / kAlignment * kAlignment;
  size_t got = 0;
  if (!ReadAt(reader_->handle, reader_->block, want, 0, &got)) {
    errno = EIO;
    return -1;
  }
  const size_t n = got < length ? got : length;
  std::memcpy(dest, reader_->block, n);
  return static_cast<long>(n);
}

void PageFile::BeginPages(size_t page_size) {
  page_size_ = page_size;
  cursor_ = end_ = reader_->block;
  reader_->next_offset = 0;
  reader_->at_end = false;
}

const uint8_t* PageFile::NextPageFromNextBlock(std::string* error) {
  uint8_t* const block = reader_->block;
  // Finish the page across the block boundary: its first part goes just before the block.
  const size_t carried = static_cast<size_t>(end_ - cursor_);
  uint8_t* start = block - carried;
  std::memmove(start, cursor_, carried);
  const long got = reader_->at_end ? 0 : reader_->FillBlock(direct_);
  if (got < 0) {
    *error = WindowsErrorText(::GetLastError());
    cursor_ = end_ = block;
    return nullptr;
  }
  cursor_ = start;
  end_ = block + got;
  if (static_cast<size_t>(end_ - cursor_) < page_size_) {
    *error = "unexpected end of file";
    return nullptr;
  }
  const uint8_t* page = cursor_;
  cursor_ += page_size_;
  return page;
}

}  // namespace pagelore
