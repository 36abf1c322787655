/*
 * Allocates aligned blocks with posix_memalign and releases them with free, choosing alignment and
 * rounding from the size asked for.
 */
#include "census/large_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace pagelore {

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kSmallAlignment = 4096;  // enough for direct reads

}  // namespace

LargeBuffer::LargeBuffer(size_t bytes, Contents contents) : size_(bytes) {
  if (bytes == 0) return;
  const bool huge = bytes >= kHugePageBytes / 2;
  const size_t alignment = huge ? kHugePageBytes : kSmallAlignment;
  // Rounds up to whole alignment units: 5000 bytes become 8192, 1.5 MiB becomes 2 MiB.
  const size_t allocated = (bytes + alignment - 1) / alignment * alignment;
  void* memory = nullptr;
  if (::posix_memalign(&memory, alignment, allocated) != 0) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only advice: where huge pages are off, the memory is ordinary pages.
  if (huge) ::madvise(memory, allocated, MADV_HUGEPAGE);
#endif
  // Clearing touches the pages, so it follows the huge page advice.
  if (contents == Contents::kZeros) std::memset(memory, 0, allocated);
  data_ = static_cast<uint8_t*>(memory);
}

LargeBuffer::~LargeBuffer() {
  // Null after a zero-byte request or a move, which free ignores.
  std::free(data_);
}

}  // namespace pagelore
