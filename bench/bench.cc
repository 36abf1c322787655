// The benchmark's measuring tool.
//
//   pagelore_bench scan FILE [--cached] [--time]
//       One scan through the census library with a window-less host; prints the counts in the
//       form pagelore_bench_makedb prints them, and with --time on standard error "seconds S",
//       the time the scan took. Uncached unless --cached.
//   pagelore_bench read FILE [--direct]
//       Reads FILE in 1 MiB blocks, as dd bs=1M does (with O_DIRECT, as iflag=direct does), into
//       a buffer like the scan's; prints the bytes read, and on standard error "seconds S", the
//       time the reading took.
//   pagelore_bench perpage FILE [--rounds N]
//       Copies FILE into memory (a memory file) and prints, in nanoseconds per page: the scan's
//       per-page counting timed alone on each block just read, median per block over N rounds
//       (count_ns_per_page); the same for a loop that only looks at each page's first byte
//       after the read, the floor any reader of the pages pays (first_look_ns_per_page); and
//       for scale, medians of a cached scan of the memory file and of a plain read of it in
//       the scan's block size, in CPU time (scan_ns_per_page, read_ns_per_page). Their
//       difference is no measure of the counting: the read's own jitter is far larger.
//   pagelore_bench touch FILE [--time]
//       Maps FILE and reads one byte of each of its pages (the page size from its header), the
//       least a reader of every page of a file in the page cache does; prints the pages and
//       their bytes' sum, and with --time on standard error "seconds S".
//   pagelore_bench tables FILE
//       The per-table analysis alone, from the page cache: prints the pages and the bytes it held
//       for its joins at the end of the pass (join_bytes), whole and per page of the file.
//   pagelore_bench time [--] COMMAND [ARGS...]
//       Runs COMMAND with standard output thrown away; prints its wall time in seconds, its peak
//       resident memory in KiB, its exit status and its processor time (user and system) in
//       seconds.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "census/consumer_pass.h"
#include "census/header_page.h"
#include "census/large_buffer.h"
#include "census/page_file.h"
#include "census/scan.h"
#include "census/table_facts.h"
#include "stats/scan_text.h"
#include "stats/statistics_table.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes per read of the plain read loop: the page file's block size.
constexpr size_t kReadBlockBytes = size_t{1} << 20;

// The counts of a scan with no window, in the table's rows.
class BenchHost {
 public:
  int32_t Count(int32_t kind) const {
    for (size_t i = 0; i < pagelore::kRowCount; ++i) {
      if (table.row(i).Kind == kind) return table.row(i).Count;
    }
    return -1;
  }

  pagelore::StatisticsTable table;
  uint64_t ticks = 0;
};

double WallNanoseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Scans `path` in steps of the scan's ticks, as the command-line run does; false when the scan
// did not complete.
bool Scan(const std::string& path, bool uncached, BenchHost& host) {
  pagelore::Census census;
  census.SetRows(host.table.Rows());
  pagelore::ScanStatus status = census.Open(path, {uncached});
  uint32_t request = 1;
  while (status == pagelore::ScanStatus::kReading) {
    status = census.Step(request);
    request = census.progress_step();
    ++host.ticks;
  }
  host.table.TakeCounts(census);
  if (status != pagelore::ScanStatus::kComplete) {
    std::fprintf(stderr, "pagelore_bench: %s\n", pagelore::ScanErrorText(census.error()).c_str());
    return false;
  }
  return true;
}

int RunTables(int argc, char** argv) {
  if (argc != 1) return 2;
  pagelore::TableCensus tables;
  std::string error;
  if (!pagelore::ReadPagesInto(argv[0], false, tables, &error)) {
    std::fprintf(stderr, "pagelore_bench: %s\n", error.c_str());
    return 1;
  }
  const uint64_t pages = tables.PageCount();
  std::printf("pages %llu\n", static_cast<unsigned long long>(pages));
  std::printf("join_bytes %zu\n", tables.JoinBytes());
  std::printf(
      "join_bytes_per_page %.1f\n",
      pages == 0 ? 0.0 : static_cast<double>(tables.JoinBytes()) / static_cast<double>(pages));
  return 0;
}

int RunScan(int argc, char** argv) {
  if (argc < 1) return 2;
  bool cached = false;
  bool timed = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cached") == 0) {
      cached = true;
    } else if (std::strcmp(argv[i], "--time") == 0) {
      timed = true;
    } else {
      return 2;
    }
  }
  BenchHost host;
  const double start = WallNanoseconds();
  if (!Scan(argv[0], !cached, host)) return 1;
  if (timed) std::fprintf(stderr, "seconds %.6f\n", (WallNanoseconds() - start) / 1e9);
  std::printf("pages %d\n", host.Count(pagelore::pkTotal));
  std::printf("free %d\n", host.Count(pagelore::pkUnused));
  for (int t = 1; t <= 10; ++t) std::printf("type%d %d\n", t, host.Count(t));
  std::printf("bad %d\n", host.Count(pagelore::pkBad));
  return 0;
}

// The machine's plain sequential read of a file in 1 MiB blocks, as dd bs=1M reads it but into
// the same kind of buffer as the scan's (huge pages where the system has them: on a virtual
// machine direct reads into ordinary pages can be several times slower), timed inside the
// process like the scan.
int RunRead(int argc, char** argv) {
  if (argc < 1) return 2;
  bool direct = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--direct") != 0) return 2;
    direct = true;
  }
  const double start = WallNanoseconds();
  const int fd = ::open(argv[0], O_RDONLY | O_CLOEXEC | (direct ? O_DIRECT : 0));
  if (fd < 0) {
    std::perror(argv[0]);
    return 1;
  }
  const pagelore::LargeBuffer buffer(kReadBlockBytes);
  uint64_t bytes = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), kReadBlockBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::perror(argv[0]);
      return 1;
    }
    if (got == 0) break;
    bytes += static_cast<uint64_t>(got);
  }
  ::close(fd);
  std::printf("bytes %llu\n", static_cast<unsigned long long>(bytes));
  std::fprintf(stderr, "seconds %.6f\n", (WallNanoseconds() - start) / 1e9);
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU time of the whole process (every thread), in nanoseconds: unlike the wall clock it leaves
// out the time other programs held the processor.
double CpuNanoseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Copies `path` into a memory file; returns its descriptor, or -1.
int MemoryCopy(const char* path) {
  const int source = ::open(path, O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    std::perror(path);
    return -1;
  }
  const int memory = ::memfd_create("pagelore-bench", 0);
  if (memory < 0) {
    std::perror("memfd_create");
    ::close(source);
    return -1;
  }
  std::vector<uint8_t> buffer(kReadBlockBytes);
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || ::write(memory, buffer.data(), static_cast<size_t>(got)) != got) {
      if (got < 0) std::perror(path);
      ::close(source);
      if (got == 0) return memory;
      ::close(memory);
      return -1;
    }
  }
}

struct AlignedBuffer {
  explicit AlignedBuffer(size_t bytes) {
    if (::posix_memalign(&data, 4096, bytes) != 0) data = nullptr;
  }
  ~AlignedBuffer() { std::free(data); }
  uint8_t* bytes() const { return static_cast<uint8_t*>(data); }
  void* data = nullptr;
};

int RunPerPage(int argc, char** argv) {
  if (argc < 1) return 2;
  int rounds = 15;
  if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));

  // The file in memory: a memory file, which the scan opens by name like any other.
  const int memory = MemoryCopy(argv[0]);
  if (memory < 0) return 1;
  const std::string path = "/proc/self/fd/" + std::to_string(memory);
  AlignedBuffer block(kReadBlockBytes);
  if (block.bytes() == nullptr) return 1;

  uint8_t header[pagelore::kHeaderPageBytes] = {};
  if (::pread(memory, header, sizeof header, 0) < 0) return 1;
  const pagelore::OdsLayout layout = pagelore::ReadOdsLayout(header);
  if (!layout.PageSizeAccepted()) {
    std::fprintf(stderr, "pagelore_bench: %s is not a database\n", argv[0]);
    return 1;
  }
  const size_t page_size = static_cast<size_t>(layout.page_size);
  struct stat st {};
  ::fstat(memory, &st);
  const uint32_t pages = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) / page_size);
  // Whole pages only, so that no page straddles two reads.
  const size_t block_bytes = kReadBlockBytes / page_size * page_size;

  // The scan's own per-page step, timed alone on each block right after the block is read, as
  // the scan meets it: the clock brackets the counting, never the read. Each block's time is
  // the median over the rounds, so that a round in which another program took the processor
  // in the middle of a block does not count; the clock's own cost is measured the same way.
  const uint32_t per_block = static_cast<uint32_t>(block_bytes / page_size);
  const uint32_t blocks = (pages + per_block - 1) / per_block;
  std::vector<std::vector<double>> counting(blocks), touching(blocks), clock(blocks);
  BenchHost scanned;
  if (!Scan(path, false, scanned)) return 1;
  for (int r = 0; r < rounds; ++r) {
    BenchHost host;
    pagelore::Census census;
    census.SetRows(host.table.Rows());
    census.StartCounting(layout, pages);
    uint32_t index = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
      const ssize_t got = ::pread(memory, block.bytes(), block_bytes,
                                  static_cast<off_t>(uint64_t{b} * block_bytes));
      if (got < 0) return 1;
      const uint32_t in_block = std::min(pages - index, per_block);
      const double t0 = WallNanoseconds();
      for (uint32_t k = 0; k < in_block; ++k, ++index) {
        census.CountPage(index, block.bytes() + k * page_size);
      }
      const double t1 = WallNanoseconds();
      const double t2 = WallNanoseconds();
      counting[b].push_back(t1 - t0);
      clock[b].push_back(t2 - t1);

      // The least any reader pays: one look at each page's first byte after the same read.
      if (::pread(memory, block.bytes(), block_bytes,
                  static_cast<off_t>(uint64_t{b} * block_bytes)) < 0) {
        return 1;
      }
      const double t3 = WallNanoseconds();
      unsigned sum = 0;
      for (uint32_t k = 0; k < in_block; ++k) sum += block.bytes()[k * page_size];
      const double t4 = WallNanoseconds();
      asm volatile("" : : "r"(sum));  // keep the looks
      touching[b].push_back(t4 - t3);
    }
    host.table.TakeCounts(census);
    if (host.Count(pagelore::pkTotal) != scanned.Count(pagelore::pkTotal) ||
        host.Count(pagelore::pkUnused) != scanned.Count(pagelore::pkUnused) ||
        host.Count(pagelore::pkData) != scanned.Count(pagelore::pkData)) {
      std::fprintf(stderr, "pagelore_bench: counting alone disagrees with the scan\n");
      return 1;
    }
  }
  double counting_total = 0;
  double touching_total = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    counting_total += Median(counting[b]) - Median(clock[b]);
    touching_total += Median(touching[b]) - Median(clock[b]);
  }

  // For scale: the whole scan of the file in memory, and a plain read of it in the same
  // blocks, in CPU time.
  auto plain_read = [&] {
    off_t offset = 0;
    for (;;) {
      const ssize_t got = ::pread(memory, block.bytes(), kReadBlockBytes, offset);
      if (got <= 0) break;
      offset += got;
    }
  };
  std::vector<double> scan_ns, read_ns;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = CpuNanoseconds();
    plain_read();
    const double t1 = CpuNanoseconds();
    BenchHost round_host;
    Scan(path, false, round_host);
    const double t2 = CpuNanoseconds();
    read_ns.push_back((t1 - t0) / pages);
    scan_ns.push_back((t2 - t1) / pages);
  }
  ::close(memory);
  std::printf("pages %u\n", pages);
  std::printf("count_ns_per_page %.2f\n", counting_total / pages);
  std::printf("first_look_ns_per_page %.2f\n", touching_total / pages);
  std::printf("read_ns_per_page %.2f\n", Median(read_ns));
  std::printf("scan_ns_per_page %.2f\n", Median(scan_ns));
  return 0;
}

int RunTouch(int argc, char** argv) {
  if (argc < 1) return 2;
  bool timed = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--time") != 0) return 2;
    timed = true;
  }
  const double start = WallNanoseconds();
  const int fd = ::open(argv[0], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[0]);
    return 1;
  }
  struct stat st {};
  uint8_t header[pagelore::kHeaderPageBytes] = {};
  if (::fstat(fd, &st) != 0 || ::pread(fd, header, sizeof header, 0) < 0) {
    std::perror(argv[0]);
    return 1;
  }
  const pagelore::OdsLayout layout = pagelore::ReadOdsLayout(header);
  const size_t page_size = layout.PageSizeAccepted() ? static_cast<size_t>(layout.page_size) : 8192;
  const size_t bytes = static_cast<size_t>(st.st_size);
  void* map = bytes > 0 ? ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0) : nullptr;
  if (map == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  const uint8_t* data = static_cast<const uint8_t*>(map);
  uint64_t sum = 0;
  const size_t pages = bytes / page_size;
  for (size_t i = 0; i < pages; ++i) sum += data[i * page_size];
  if (map != nullptr) ::munmap(map, bytes);
  ::close(fd);
  if (timed) std::fprintf(stderr, "seconds %.6f\n", (WallNanoseconds() - start) / 1e9);
  std::printf("pages %zu\nsum %llu\n", pages, static_cast<unsigned long long>(sum));
  return 0;
}

int RunTime(int argc, char** argv) {
  if (argc > 0 && std::strcmp(argv[0], "--") == 0) {
    ++argv;
    --argc;
  }
  if (argc < 1) return 2;
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::execvp(argv[0], argv);
    std::perror(argv[0]);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto in_seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  std::printf("%.6f %ld %d %.6f\n", seconds, usage.ru_maxrss, code,
              in_seconds(usage.ru_utime) + in_seconds(usage.ru_stime));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  int status = 2;
  if (command == "scan") status = RunScan(argc - 2, argv + 2);
  if (command == "read") status = RunRead(argc - 2, argv + 2);
  if (command == "perpage") status = RunPerPage(argc - 2, argv + 2);
  if (command == "touch") status = RunTouch(argc - 2, argv + 2);
  if (command == "time") status = RunTime(argc - 2, argv + 2);
  if (command == "tables") status = RunTables(argc - 2, argv + 2);
  if (status == 2) {
    std::fprintf(stderr,
                 "usage: pagelore_bench scan FILE [--cached] [--time]\n"
                 "       pagelore_bench read FILE [--direct]\n"
                 "       pagelore_bench perpage FILE [--rounds N]\n"
                 "       pagelore_bench touch FILE [--time]\n"
                 "       pagelore_bench tables FILE\n"
                 "       pagelore_bench time [--] COMMAND [ARGS...]\n");
  }
  return status;
}
