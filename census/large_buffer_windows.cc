// LargeBuffer on Windows: from 1 MiB on, whole pages straight from VirtualAlloc (aligned to
// 64 KiB and zero-filled by the system); below, _aligned_malloc at the 4096 bytes that
// unbuffered reads need. Large pages need a privilege users rarely hold, so none are asked for.
#include <malloc.h>
#include <windows.h>

#include <cstring>
#include <new>

#include "census/large_buffer.h"

namespace pagelore {

namespace {

constexpr size_t kVirtualAllocFrom = size_t{1} << 20;
constexpr size_t kSmallAlignment = 4096;  // enough for unbuffered reads

// The size asked for decides how the memory was taken, so freeing needs nothing more.
void Release(uint8_t* data, size_t bytes) {
  if (data == nullptr) return;
  if (bytes >= kVirtualAllocFrom) {
    ::VirtualFree(data, 0, MEM_RELEASE);
  } else {
    ::_aligned_free(data);
  }
}

}  // namespace

LargeBuffer::LargeBuffer(size_t bytes, Contents contents) : size_(bytes) {
  if (bytes == 0) return;
  void* memory;
  if (bytes >= kVirtualAllocFrom) {
    memory = ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  } else {
    const size_t allocated = (bytes + kSmallAlignment - 1) / kSmallAlignment * kSmallAlignment;
    memory = ::_aligned_malloc(allocated, kSmallAlignment);
    if (memory != nullptr && contents == Contents::kZeros) std::memset(memory, 0, allocated);
  }
  if (memory == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(memory);
}

LargeBuffer::~LargeBuffer() {
  Release(data_, size_);
}

}  // namespace pagelore
