// Linux's submission ring for reads (io_uring), spoken through its system calls so that the
// build needs no library for it.
#ifndef PAGELORE_CENSUS_PAGE_FILE_RING_H_
#define PAGELORE_CENSUS_PAGE_FILE_RING_H_

#include <cstddef>
#include <cstdint>

struct io_uring_sqe;
struct io_uring_cqe;

namespace pagelore {

// A ring of `entries` reads in flight at most; used by one thread.
class ReadRing {
 public:
  ReadRing() = default;
  ~ReadRing();
  ReadRing(const ReadRing&) = delete;
  ReadRing& operator=(const ReadRing&) = delete;

  // False where the kernel has no ring or refuses it (an old kernel, a seccomp filter, a
  // system that turned it off): the caller then reads one block at a time.
  bool Open(unsigned entries);
  bool open() const { return ring_fd_ >= 0; }

  // Queues a read of `length` bytes at `offset` of `fd` into `dest`, handed to the kernel by the
  // next Submit or Wait. The caller never has more reads queued or in flight than `entries`.
  void QueueRead(int fd, void* dest, size_t length, uint64_t offset, uint64_t tag);
  // Hands the queued reads to the kernel and, when `wait` is set, waits until one has ended.
  // Returns 0, or -errno when the kernel took none of them.
  int Submit(bool wait);
  // One ended read: its tag and its result (bytes read, or -errno); false when none has ended.
  bool Reap(uint64_t* tag, int* result);

 private:
  void Close();

  int ring_fd_ = -1;
  void* sq_ring_ = nullptr;
  size_t sq_ring_bytes_ = 0;
  void* cq_ring_ = nullptr;  // the same mapping as sq_ring_ where the kernel maps both as one
  size_t cq_ring_bytes_ = 0;
  io_uring_sqe* sqes_ = nullptr;
  size_t sqes_bytes_ = 0;

  unsigned* sq_head_ = nullptr;
  unsigned* sq_tail_ = nullptr;
  unsigned sq_mask_ = 0;
  unsigned* sq_array_ = nullptr;
  unsigned* cq_head_ = nullptr;
  unsigned* cq_tail_ = nullptr;
  unsigned cq_mask_ = 0;
  io_uring_cqe* cqes_ = nullptr;
  unsigned queued_ = 0;  // queued, not yet submitted
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_PAGE_FILE_RING_H_
