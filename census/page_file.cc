#include "census/page_file.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "census/error_text.h"
#include "census/header_page.h"
#include "census/large_buffer.h"
#include "census/page_file_ring.h"
#include "census/page_file_testing.h"

namespace pagelore {

namespace {

// Block read size: large enough that direct reads run at the device's speed. The development
// machine's virtual disk reads 4 MiB requests faster than 1 MiB ones (one 4 MiB request at a time
// beat four 1 MiB ones in flight); 2 MiB blocks, four in flight, were as fast as 4 MiB ones and
// keep the depth that a real SSD needs.
constexpr size_t kBlockBytes = size_t{2} << 20;
// Blocks read at once; the scan's buffers stay near 8 MiB.
constexpr unsigned kBlocksInFlight = 4;
// Alignment of buffer, offsets and lengths for direct reads (covers 512 and 4096-byte sectors).
constexpr size_t kAlignment = 4096;
// Room before each block for the first part of a page that straddles two blocks.
constexpr size_t kCarryBytes = static_cast<size_t>(kLargestPageSize);
constexpr size_t kSlotBytes = kCarryBytes + kBlockBytes;
// Span of the file mapped at a time in a cached scan: one call faults it all in, and the
// process never holds more than one window of the file. Each unmapping flushes the TLB, which
// in a virtual machine is a call to the hypervisor: on the development machine a 2 GiB scan
// took 2.0 times a mapped one-byte-per-page read with 8 MiB windows, 1.45 times with 16 MiB and
// 1.15 times with 32 MiB. The window's pages count in the resident size (a headless run peaks
// near 38 MB) but are the page cache's own, shared, not memory the process takes.
constexpr size_t kWindowBytes = size_t{32} << 20;
// Cached files below this size are read, not mapped (see MayMap).
constexpr uint64_t kMapFromBytes = uint64_t{512} << 20;
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14
#endif

// The test seam's failure: an offset and an errno value, 0 when none.
std::atomic<uint64_t> injected_offset{0};
std::atomic<int> injected_error{0};
// The test seam's answer to whether the page cache holds a file in large folios.
std::atomic<testing::Folios> folios_seen{testing::Folios::kAsTheSystemSays};

// Kilobytes of files this process maps with huge page table entries (the kernel's own count,
// over all its mappings), or -1 where the system does not say.
long HugeMappedFileKib() {
  const int fd = ::open("/proc/self/smaps_rollup", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nFilePmdMapped:");
  return line != nullptr ? std::strtol(line + 15, nullptr, 10) : -1;
}

// The error the test seam puts on a read of [offset, offset + length), or 0.
int InjectedError(uint64_t offset, size_t length) {
  const int error = injected_error.load(std::memory_order_relaxed);
  if (error == 0) return 0;
  const uint64_t at = injected_offset.load(std::memory_order_relaxed);
  return at >= offset && at - offset < length ? error : 0;
}

// True where a mapping of the file could fault on the network's whims (a server gone, a file
// changed by another client): there the scan reads with read(), which returns an error.
bool OnNetworkFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x564C:      // NCP
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
    case 0x013111A8:  // IBRIX
    case 0x61636673:  // ACFS
    case 0x19830326:  // FhGFS / BeeGFS
      return true;
    default:
      return false;
  }
}

// A mapped window's pages are faulted in before they are handed out, but a page can still be
// taken away afterwards: the file cut short by another process, or a clean page dropped under
// memory pressure and unreadable when faulted in again. A touch of it is a SIGBUS, which would
// end the process. A thread's windows are listed here; the handler puts a page of zeros in
// place of such a page, notes the fault, and the page file reports it at the window's end.
struct WindowGuard {
  uintptr_t begin;
  uintptr_t end;
  volatile sig_atomic_t faulted;
};
constexpr int kGuardsPerThread = 4;
thread_local WindowGuard window_guards[kGuardsPerThread];
struct sigaction previous_bus_action;
size_t system_page_bytes = 4096;
std::once_flag bus_handler_once;
bool bus_handler_installed = false;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (WindowGuard& guard : window_guards) {
    if (at >= guard.begin && at < guard.end) {
      void* page = reinterpret_cast<void*>(at & ~(uintptr_t{system_page_bytes} - 1));
      if (::mmap(page, system_page_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                 0) != MAP_FAILED) {
        guard.faulted = 1;
        errno = saved_errno;
        return;
      }
    }
  }
  errno = saved_errno;
  // Not a fault in a window: whatever handled SIGBUS before does.
  if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0) {
    previous_bus_action.sa_sigaction(signal, info, context);
  } else if (previous_bus_action.sa_handler != SIG_DFL &&
             previous_bus_action.sa_handler != SIG_IGN) {
    previous_bus_action.sa_handler(signal);
  } else {
    // The fault comes again on return and ends the process as it would have; a signal that
    // was sent is sent again.
    ::signal(SIGBUS, SIG_DFL);
    if (info->si_code <= 0) ::raise(SIGBUS);
  }
}

// Installs the handler once; false where it could not be, and then nothing is mapped.
bool InstallBusHandler() {
  std::call_once(bus_handler_once, [] {
    system_page_bytes = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    bus_handler_installed = ::sigaction(SIGBUS, &action, &previous_bus_action) == 0;
  });
  return bus_handler_installed;
}

// A free guard of this thread for [begin, end), or nullptr when all are taken.
WindowGuard* TakeGuard(const uint8_t* begin, size_t bytes) {
  for (WindowGuard& guard : window_guards) {
    if (guard.begin == 0) {
      guard.faulted = 0;
      guard.end = reinterpret_cast<uintptr_t>(begin) + bytes;
      guard.begin = reinterpret_cast<uintptr_t>(begin);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      return &guard;
    }
  }
  return nullptr;
}

void ReleaseGuard(WindowGuard* guard) {
  guard->begin = guard->end = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return absolute.lexically_normal().string();
}

namespace testing {

void FailPageFileReadsAt(uint64_t offset, int error_number) {
  injected_offset.store(offset, std::memory_order_relaxed);
  injected_error.store(error_number, std::memory_order_relaxed);
}

void SeeFolios(Folios folios) {
  folios_seen.store(folios, std::memory_order_relaxed);
}

}  // namespace testing

// Uncached, or where a mapping is not safe or not worth it: blocks read into slots of one
// buffer, consumed in file order. Direct reads go through the ring, several in flight, block k
// in slot k % kBlocksInFlight. A read through the system cache is a copy the kernel makes in
// the calling thread whoever asks, so it gains nothing from the ring: one block at a time into
// one slot, whose lines the scan then finds in the processor's cache, and a quarter of the
// memory to fault in (a 256 MiB cached file: 0.020 s against 0.022 s with four slots, 11.3 MiB
// peak against 15.0).
// Cached on a local regular file: windows of the file mapped one after another.
struct PageFile::Reader {
  enum class SlotState { kIdle, kInFlight, kDone };
  struct Slot {
    uint8_t* block = nullptr;  // kCarryBytes of room lie before it
    uint64_t offset = 0;
    SlotState state = SlotState::kIdle;
    int result = 0;  // the ring's: bytes read or -errno
  };

  ~Reader();

  Slot& SlotFor(uint64_t offset) { return slots[(offset / kBlockBytes) % slot_count]; }
  // Allocates the slots and opens the ring, once; false (errno set) without memory.
  bool PrepareReading();
  // Puts reads of the blocks ahead in flight, in file order, as far as slots are free.
  void ReadAhead();
  // Waits for every read in flight, so that no read lands in memory the scan has let go.
  void Drain();
  // Takes in the reaped reads; false when none had ended.
  bool Reap();
  // The block at `offset` in its slot: bytes read (short only at the end of the file), or -1
  // with errno set.
  long TakeBlock(uint64_t offset);
  // Reads the block at `offset` into its slot from byte `filled` on in this thread.
  long ReadBlockHere(uint64_t offset, size_t filled);
  // Maps the window at `offset`, `length` bytes, every page of it faulted in, in place of none;
  // nullptr when the mapping or the faulting fails (an end of file moved in, a read error, an
  // old kernel).
  uint8_t* MapWindow(uint64_t offset, size_t length);
  void UnmapWindow();
  // True when a page of the window was taken away after it was faulted in.
  bool WindowFaulted() const;
  // Whether the file is mapped, decided at its first window. A mapped scan is fast only where
  // each 2 MiB of the file is one huge page table entry: the page cache then holds the file
  // in large folios, as a sequential read leaves it. A file the database server wrote, or read
  // page by page, lies in small folios, and a mapped scan takes a page walk for every page: on
  // the development machine the 1.1 GiB real database just written took 0.41 s mapped and
  // 0.066 s read. Even after a sequential read its first 30 MiB or so lie in small folios (the
  // read-ahead grows its folios as it goes), and files below 512 MiB were as fast or faster
  // read (64 MiB: 6 ms read, 14 ms mapped; 256 MiB: even).
  //
  // MayMap: before the first window, whether the file is large enough. OnHugeEntries: once it
  // is mapped and faulted in, whether some of it lies on huge entries, given the kilobytes of
  // files so mapped before it (HugeMappedFileKib).
  bool MayMap() const;
  bool OnHugeEntries(long kib_before) const;

  int fd = -1;
  bool uncached = false;
  bool direct = false;
  uint64_t limit = 0;  // the size at open: nothing beyond is read

  // Reading.
  bool prepared = false;
  LargeBuffer buffer;
  Slot slots[kBlocksInFlight];
  unsigned slot_count = kBlocksInFlight;  // in use: all of them with the ring, else one
  ReadRing ring;
  unsigned in_flight = 0;
  uint64_t queue_offset = 0;  // the next block to put in flight
  uint64_t take_offset = 0;   // the next block to hand out pages from
  Slot* consuming = nullptr;  // the slot pages are handed out from
  bool at_end = false;

  // Mapping.
  bool mapping = false;
  bool folios_judged = false;  // whether the first window was looked at (see MayMap)
  uint8_t* window = nullptr;
  size_t window_bytes = 0;       // mapped, whole system pages
  uint64_t window_offset = 0;    // of the window
  uint64_t next_window = 0;      // offset of the next window
  WindowGuard* guard = nullptr;  // the window's, in the thread that mapped it
  LargeBuffer straddle;          // a page that straddles two windows, put together
};

PageFile::Reader::~Reader() {
  Drain();
  UnmapWindow();
  if (fd >= 0) ::close(fd);
}

bool PageFile::Reader::PrepareReading() {
  if (prepared) return true;
  // Where the kernel has no ring, or refuses it, direct reads too go one block at a time.
  if (direct) ring.Open(kBlocksInFlight);
  slot_count = ring.open() ? kBlocksInFlight : 1;
  try {
    buffer = LargeBuffer(kSlotBytes * slot_count, LargeBuffer::Contents::kUnset);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  for (unsigned i = 0; i < slot_count; ++i) {
    slots[i].block = buffer.data() + i * kSlotBytes + kCarryBytes;
  }
  prepared = true;
  return true;
}

void PageFile::Reader::ReadAhead() {
  if (!ring.open()) return;
  bool queued = false;
  while (!at_end && queue_offset < limit) {
    Slot& slot = SlotFor(queue_offset);
    if (slot.state != SlotState::kIdle) break;
    ring.QueueRead(fd, slot.block, kBlockBytes, queue_offset, static_cast<uint64_t>(&slot - slots));
    slot.offset = queue_offset;
    slot.state = SlotState::kInFlight;
    ++in_flight;
    queue_offset += kBlockBytes;
    queued = true;
  }
  // A refusal shows when the block is waited for.
  if (queued) ring.Submit(false);
}

bool PageFile::Reader::Reap() {
  uint64_t tag = 0;
  int result = 0;
  bool any = false;
  while (ring.Reap(&tag, &result)) {
    if (tag >= kBlocksInFlight) continue;
    slots[tag].result = result;
    slots[tag].state = SlotState::kDone;
    --in_flight;
    any = true;
  }
  return any;
}

void PageFile::Reader::Drain() {
  while (in_flight > 0) {
    if (Reap()) continue;
    if (ring.Submit(true) != 0) break;  // the kernel takes nothing more: nothing is in flight
  }
  for (Slot& slot : slots) slot.state = SlotState::kIdle;
  consuming = nullptr;
}

long PageFile::Reader::TakeBlock(uint64_t offset) {
  // Only what was there at the start is read: past it the file ends, whatever it holds now.
  if (offset >= limit) return 0;
  Slot& slot = SlotFor(offset);
  if (!ring.open()) return ReadBlockHere(offset, 0);
  if (slot.state == SlotState::kIdle) {
    // Not put in flight ahead (the first block, or one past what was read ahead).
    queue_offset = offset;
    ReadAhead();
  }
  while (slot.state != SlotState::kDone) {
    if (Reap()) continue;
    const int error = ring.Submit(true);
    if (error != 0) {
      errno = -error;
      return -1;
    }
  }
  int result = slot.result;
  if (InjectedError(offset, kBlockBytes) != 0) result = -EIO;
  if (result == static_cast<int>(kBlockBytes) || result == 0 ||
      (result > 0 && direct && result % kAlignment != 0)) {
    return result;
  }
  // A failed read is read again here, which gives the error in full (and takes the fallbacks
  // for O_DIRECT); a short one is finished here.
  return ReadBlockHere(offset, result > 0 ? static_cast<size_t>(result) : 0);
}

long PageFile::Reader::ReadBlockHere(uint64_t offset, size_t filled) {
  uint8_t* block = SlotFor(offset).block;
  while (filled < kBlockBytes) {
    if (const int error = InjectedError(offset + filled, kBlockBytes - filled); error != 0) {
      errno = error;
      return -1;
    }
    const ssize_t got =
        ::pread(fd, block + filled, kBlockBytes - filled, static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && direct) {
        // Some file systems accept O_DIRECT at open and refuse it on read.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
        direct = false;
        continue;
      }
      return -1;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
    // A direct read at the end returns a short, unaligned count: the file ends there.
    if (direct && filled % kAlignment != 0) break;
  }
  return static_cast<long>(filled);
}

uint8_t* PageFile::Reader::MapWindow(uint64_t offset, size_t length) {
  const size_t system_page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t bytes = (length + system_page - 1) / system_page * system_page;
  void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) return nullptr;
  // Faulting the window in here is a read whose failure is an error code, where a touch of an
  // unreadable page would be a SIGBUS: a page past a new end of file, or a device error.
  if (::madvise(p, bytes, MADV_POPULATE_READ) != 0 || InjectedError(offset, length) != 0) {
    ::munmap(p, bytes);
    return nullptr;
  }
  guard = TakeGuard(static_cast<uint8_t*>(p), bytes);
  if (guard == nullptr) {
    ::munmap(p, bytes);
    return nullptr;
  }
  window = static_cast<uint8_t*>(p);
  window_bytes = bytes;
  window_offset = offset;
  return window;
}

bool PageFile::Reader::WindowFaulted() const {
  return guard != nullptr && guard->faulted != 0;
}

bool PageFile::Reader::MayMap() const {
  switch (folios_seen.load(std::memory_order_relaxed)) {
    case testing::Folios::kLarge:
      return true;
    case testing::Folios::kSmall:
      return false;
    case testing::Folios::kAsTheSystemSays:
      break;
  }
  return limit >= kMapFromBytes;
}

bool PageFile::Reader::OnHugeEntries(long kib_before) const {
  if (folios_seen.load(std::memory_order_relaxed) == testing::Folios::kLarge) return true;
  return kib_before >= 0 && HugeMappedFileKib() > kib_before;
}

void PageFile::Reader::UnmapWindow() {
  if (guard != nullptr) ReleaseGuard(guard);
  guard = nullptr;
  if (window != nullptr) ::munmap(window, window_bytes);
  window = nullptr;
  window_bytes = 0;
}

PageFile::PageFile(const std::string& path, bool uncached) : reader_(std::make_unique<Reader>()) {
  Reader& r = *reader_;
  r.uncached = uncached;
  // Taken before the open so that the error text below belongs to the open.
  const std::string absolute = AbsolutePath(path);
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is dropped again below.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  r.fd = ::open(path.c_str(), flags | (uncached ? O_DIRECT : 0));
  r.direct = uncached && r.fd >= 0;
  if (r.fd < 0 && uncached && errno == EINVAL) {
    // The file system refuses O_DIRECT (tmpfs): read normally and drop the cache behind us.
    r.fd = ::open(path.c_str(), flags);
  }
  if (r.fd < 0) throw OpenError(absolute, SystemErrorText(errno));

  struct stat st;
  if (::fstat(r.fd, &st) != 0) {
    throw OpenError(absolute, SystemErrorText(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    throw OpenError(absolute, SystemErrorText(EISDIR));
  }
  if (S_ISREG(st.st_mode)) {
    size_ = static_cast<uint64_t>(st.st_size);
#ifdef BLKGETSIZE64
  } else if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(r.fd, BLKGETSIZE64, &bytes) != 0) {
      throw OpenError(absolute, SystemErrorText(errno));
    }
    size_ = bytes;
#endif
  } else {
    throw OpenError(absolute, "Not a regular file or block device");
  }
  ::fcntl(r.fd, F_SETFL, ::fcntl(r.fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(r.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  r.limit = size_;
  direct_ = r.direct;

  // Mapped only where a page that cannot be read shows as an error, not a signal: a regular
  // file (a device's mapping has no end of file to check) on a local file system.
  r.mapping = !uncached && S_ISREG(st.st_mode) && !OnNetworkFileSystem(r.fd) && InstallBusHandler();
  if (r.mapping) {
    try {
      r.straddle = LargeBuffer(kCarryBytes);
    } catch (const std::bad_alloc&) {
      throw OpenError(absolute, SystemErrorText(ENOMEM));
    }
  } else if (!r.PrepareReading()) {
    throw OpenError(absolute, SystemErrorText(errno));
  }
  mapped_ = r.mapping;
}

PageFile::~PageFile() = default;

long PageFile::ReadHead(uint8_t* dest, size_t length) {
  Reader& r = *reader_;
  long got = 0;
  if (r.direct) {
    // Through an aligned block so that a direct read is legal whatever `dest` is.
    r.Drain();
    const size_t want = (length + kAlignment - 1) / kAlignment * kAlignment;
    if (want > kBlockBytes) {
      errno = EINVAL;
      return -1;
    }
    ssize_t n;
    do {
      n = ::pread(r.fd, r.slots[0].block, want, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EINVAL) {
      ::fcntl(r.fd, F_SETFL, ::fcntl(r.fd, F_GETFL) & ~O_DIRECT);
      r.direct = direct_ = false;
      return ReadHead(dest, length);
    }
    if (n < 0) return -1;
    if (const int error = InjectedError(0, want); error != 0) {
      errno = error;
      return -1;
    }
    got = n < static_cast<long>(length) ? n : static_cast<long>(length);
    std::memcpy(dest, r.slots[0].block, static_cast<size_t>(got));
  } else {
    while (static_cast<size_t>(got) < length) {
      if (const int error = InjectedError(static_cast<uint64_t>(got), length - got); error != 0) {
        errno = error;
        return -1;
      }
      const ssize_t n = ::pread(r.fd, dest + got, length - got, got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      got += n;
    }
  }
  if (r.uncached && !r.direct)
    ::posix_fadvise(r.fd, 0, static_cast<off_t>(length), POSIX_FADV_DONTNEED);
  return got;
}

void PageFile::BeginPages(size_t page_size) {
  Reader& r = *reader_;
  page_size_ = page_size;
  r.Drain();
  r.UnmapWindow();
  r.at_end = false;
  r.queue_offset = r.take_offset = r.next_window = 0;
  // Nothing is carried into the first block.
  cursor_ = end_ = r.mapping ? r.straddle.data() : r.slots[0].block;
  // Nothing is read before the first page is asked for: what the file holds then is what the
  // scan sees (the caller may let time pass in between).
}

const uint8_t* PageFile::NextPageFromNextBlock(std::string* error) {
  Reader& r = *reader_;
  const size_t carried = static_cast<size_t>(end_ - cursor_);

  if (r.mapping) {
    if (r.WindowFaulted()) {
      // Pages of this window went after they were faulted in, and read as zeros since: the
      // file was cut short under the scan, or a page could not be read again.
      struct stat st;
      const bool cut = ::fstat(r.fd, &st) != 0 ||
                       static_cast<uint64_t>(st.st_size) < r.window_offset + r.window_bytes;
      *error = cut ? "unexpected end of file" : SystemErrorText(EIO);
      r.UnmapWindow();
      cursor_ = end_ = r.straddle.data();
      return nullptr;
    }
    // The start of a page that straddles two windows is kept while the old window goes.
    std::memmove(r.straddle.data(), cursor_, carried);
    r.UnmapWindow();
    const uint64_t offset = r.next_window;
    const uint64_t left = offset < r.limit ? r.limit - offset : 0;
    size_t length = left < kWindowBytes ? static_cast<size_t>(left) : kWindowBytes;
    if (length < page_size_ - carried) {
      *error = "unexpected end of file";
      cursor_ = end_ = r.straddle.data();
      return nullptr;
    }
    // The first window decides whether the file is mapped at all.
    const bool judge = !r.folios_judged;
    r.folios_judged = true;
    const bool may_map = !judge || r.MayMap();
    const long kib_before = judge && may_map ? HugeMappedFileKib() : 0;
    uint8_t* window = may_map ? r.MapWindow(offset, length) : nullptr;
    if (judge && window != nullptr && !r.OnHugeEntries(kib_before)) {
      r.UnmapWindow();
      window = nullptr;
    }
    if (window != nullptr) {
      // A file cut short since it was opened still maps the system page holding its new end,
      // whose bytes past that end read as zeros: hand out only what the file holds now.
      struct stat now;
      if (::fstat(r.fd, &now) == 0 && static_cast<uint64_t>(now.st_size) < offset + length) {
        r.limit = static_cast<uint64_t>(now.st_size);
        const size_t held = r.limit > offset ? static_cast<size_t>(r.limit - offset) : 0;
        if (held < page_size_ - carried) {
          *error = "unexpected end of file";
          r.UnmapWindow();
          cursor_ = end_ = r.straddle.data();
          return nullptr;
        }
        length = held;
      }
      r.next_window = offset + length;
      end_ = window + length;
      if (carried == 0) {
        cursor_ = window + page_size_;
        return window;
      }
      const size_t rest = page_size_ - carried;
      std::memcpy(r.straddle.data() + carried, window, rest);
      cursor_ = window + rest;
      return r.straddle.data();
    }
    // The window could not be mapped and faulted in, or the file lies in small folios: from
    // here on the file is read, which tells an end of file from a read error and says where.
    if (!r.PrepareReading()) {
      *error = SystemErrorText(errno);
      cursor_ = end_ = r.straddle.data();
      return nullptr;
    }
    r.mapping = false;
    mapped_ = false;
    r.take_offset = r.queue_offset = offset;
    cursor_ = r.straddle.data();
    end_ = cursor_ + carried;
  }

  // Finish the page across the block boundary: its first part goes just before the block.
  Reader::Slot& slot = r.SlotFor(r.take_offset);
  uint8_t* start = slot.block - carried;
  std::memmove(start, cursor_, carried);
  // The slot just left is free to be read into ahead.
  if (r.consuming != nullptr) r.consuming->state = Reader::SlotState::kIdle;
  r.consuming = nullptr;
  long got = 0;
  if (!r.at_end) {
    r.ReadAhead();
    got = r.TakeBlock(r.take_offset);
    direct_ = r.direct;
  }
  if (got < 0) {
    *error = SystemErrorText(errno);
    r.at_end = true;
    cursor_ = end_ = slot.block;
    return nullptr;
  }
  r.consuming = &slot;
  // Only the pages counted at the start are read, so a short block is the end of the scan.
  if (static_cast<size_t>(got) < kBlockBytes) r.at_end = true;
  if (r.uncached && !r.direct && got > 0) {
    ::posix_fadvise(r.fd, static_cast<off_t>(r.take_offset), static_cast<off_t>(got),
                    POSIX_FADV_DONTNEED);
  }
  r.take_offset += kBlockBytes;
  cursor_ = start;
  end_ = slot.block + got;
  if (static_cast<size_t>(end_ - cursor_) < page_size_) {
    *error = "unexpected end of file";
    return nullptr;
  }
  const uint8_t* page = cursor_;
  cursor_ += page_size_;
  return page;
}

}  // namespace pagelore
