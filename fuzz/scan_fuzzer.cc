// Fuzzes the scan: the input is a whole database file, held in memory (memfd) and scanned
// through its /proc path with cached reads and a window-less host.
//
// Besides the sanitizers, it checks what must hold for any file: a complete scan counts every
// page once in the total and once in exactly one other row, a rejected file leaves the counts
// of the previous scan alone, the corruption report comes with bad pages only, and the
// rendering has its 14 lines.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "census/page_file.h"
#include "census/scan.h"
#include "stats/statistics_table.h"
#include "tests/fixtures/recording_host.h"

namespace {

using pagelore::ScanStatus;

void Check(bool condition) {
  if (!condition) std::abort();
}

int MakeFile(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("pagelore-fuzz", MFD_CLOEXEC);
  Check(fd >= 0);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    Check(n > 0);
    done += static_cast<size_t>(n);
  }
  return fd;
}

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

}  // namespace

// Every scan allocates a read block of a megabyte. By default AddressSanitizer clears the shadow
// of such a block by mapping fresh pages, which costs page faults and TLB flushes on every run;
// clearing it in place doubles the runs per second.
extern "C" const char* __asan_default_options() {
  return "clear_shadow_mmap_threshold=16777216";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = MakeFile(data, size);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  pagelore::testing::RecordingHost host;
  pagelore::Census census;
  // Counts of an earlier scan: a rejected file keeps them, and the table then shows them with
  // the rejected (maybe negative) page size.
  std::array<int32_t, pagelore::kRowCount> earlier;
  for (size_t i = 0; i < pagelore::kRowCount; ++i) {
    earlier[i] = 1000 - 70 * static_cast<int32_t>(i);
    host.table.row(i).Count = earlier[i];
  }
  const pagelore::testing::ScanResult result =
      host.RunScan(census, path, pagelore::Census::Options{false});
  ::close(fd);

  // A header may name continuation files: whatever they are, the file itself comes first.
  const bool one_file = census.place().files.size() <= 1;
  Check(one_file ? result.file_size == size : result.file_size >= size);
  const int32_t total = host.Count(pagelore::pkTotal);
  switch (result.status) {
    case ScanStatus::kComplete: {
      Check(static_cast<uint64_t>(total) == result.page_count);
      const int32_t page_size = census.page_size();
      Check(page_size > 0);
      if (one_file) Check(result.page_count == size / static_cast<size_t>(page_size));
      int64_t children = 0;
      for (size_t i = 1; i < pagelore::kRowCount; ++i) children += host.table.row(i).Count;
      Check(children == total);
      const bool bad = host.Count(pagelore::pkBad) > 0;
      Check(result.corrupted == bad);
      Check(host.errors.size() == (bad ? 1u : 0u));
      if (bad) Check(host.errors[0] == pagelore::CorruptionReport());
      break;
    }
    case ScanStatus::kRejected:
      for (size_t i = 0; i < pagelore::kRowCount; ++i) {
        Check(host.table.row(i).Count == earlier[i]);
      }
      Check(host.errors.size() == 1 && host.errors[0] == result.error);
      break;
    case ScanStatus::kReadFailed:
      // Only a continuation file the header names can be missing or foreign.
      Check(census.error().later_file);
      Check(static_cast<uint64_t>(size / static_cast<size_t>(census.page_size())) <=
            static_cast<uint64_t>(total));
      break;
    case ScanStatus::kIdle:
    case ScanStatus::kReading:
    case ScanStatus::kCancelled:
    case ScanStatus::kOpenFailed:
      // Nobody cancels, an unchanging file reads in full, and the file exists and is readable.
      std::abort();
  }

  const std::string text = pagelore::RenderTableText(
      host.table, "\t", pagelore::kInitialColumnOrder, census.page_size(), '.');
  Check(CountLines(text) == 1 + pagelore::kRowCount);
  return 0;
}
