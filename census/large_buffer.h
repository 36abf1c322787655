// Memory for the scan's large buffers.
#ifndef PAGELORE_CENSUS_LARGE_BUFFER_H_
#define PAGELORE_CENSUS_LARGE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <utility>

namespace pagelore {

// A block of memory, zero-filled unless asked otherwise. From 1 MiB on it is aligned to and
// rounded up to 2 MiB and marked for huge pages where the system has them: touching it then
// costs one page fault per 2 MiB instead of one per 4 KiB, and in a virtual machine each of
// those faults may cost tens of microseconds (a 1 MiB read buffer took 7 ms to fault in on the
// development machine).
class LargeBuffer {
 public:
  enum class Contents {
    kZeros,
    // Whatever it holds: memory that reads fill before it is looked at. Left untouched, its
    // pages are faulted in by the first read into each, not all at once before the first.
    kUnset,
  };

  LargeBuffer() = default;
  // Throws std::bad_alloc.
  explicit LargeBuffer(size_t bytes, Contents contents = Contents::kZeros);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
      LargeBuffer old(std::move(*this));  // freed on return, the system's way
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }  // as asked for

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_LARGE_BUFFER_H_
