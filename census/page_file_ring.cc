/*
 * Sets up an io_uring instance through raw system calls and exchanges reads with the kernel over
 * memory both sides map. Open must succeed before the other calls; QueueRead then fills entries
 * and advances the submission tail, Submit enters the kernel, and Reap takes completions off the
 * other ring one at a time. Completions may arrive in a different order from the reads, so the tag
 * is what ties a result to its request.
 */
#include "census/page_file_ring.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pagelore {

namespace {

int Setup(unsigned entries, io_uring_params* params) {
  return static_cast<int>(::syscall(__NR_io_uring_setup, entries, params));
}

int Enter(int fd, unsigned to_submit, unsigned min_complete, unsigned flags) {
  return static_cast<int>(
      ::syscall(__NR_io_uring_enter, fd, to_submit, min_complete, flags, nullptr, 0));
}

template <typename T>
T* At(void* base, unsigned offset) {
  // The kernel reports offsets in bytes, hence the addition on a char pointer before the cast to
  // T.
  return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

}  // namespace

bool ReadRing::Open(unsigned entries) {
  io_uring_params params;
  std::memset(&params, 0, sizeof params);
  ring_fd_ = Setup(entries, &params);
  if (ring_fd_ < 0) return false;

  sq_ring_bytes_ = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  cq_ring_bytes_ = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  const bool single = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
  // One mapping then serves both rings, so it must reach the end of the longer one.
  if (single && cq_ring_bytes_ > sq_ring_bytes_) sq_ring_bytes_ = cq_ring_bytes_;
  sq_ring_ = ::mmap(nullptr, sq_ring_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                    ring_fd_, IORING_OFF_SQ_RING);
  if (sq_ring_ == MAP_FAILED) {
    sq_ring_ = nullptr;
    ::close(ring_fd_);
    ring_fd_ = -1;
    return false;
  }
  if (single) {
    cq_ring_ = sq_ring_;
  } else {
    cq_ring_ = ::mmap(nullptr, cq_ring_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                      ring_fd_, IORING_OFF_CQ_RING);
    if (cq_ring_ == MAP_FAILED) {
      // Close unmaps whatever is not null, so MAP_FAILED must not stay here.
      cq_ring_ = nullptr;
      Close();
      return false;
    }
  }
  sqes_bytes_ = params.sq_entries * sizeof(io_uring_sqe);
  void* sqes = ::mmap(nullptr, sqes_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                      ring_fd_, IORING_OFF_SQES);
  if (sqes == MAP_FAILED) {
    Close();
    return false;
  }
  sqes_ = static_cast<io_uring_sqe*>(sqes);

  sq_head_ = At<unsigned>(sq_ring_, params.sq_off.head);
  sq_tail_ = At<unsigned>(sq_ring_, params.sq_off.tail);
  sq_mask_ = *At<unsigned>(sq_ring_, params.sq_off.ring_mask);
  sq_array_ = At<unsigned>(sq_ring_, params.sq_off.array);
  cq_head_ = At<unsigned>(cq_ring_, params.cq_off.head);
  cq_tail_ = At<unsigned>(cq_ring_, params.cq_off.tail);
  cq_mask_ = *At<unsigned>(cq_ring_, params.cq_off.ring_mask);
  cqes_ = At<io_uring_cqe>(cq_ring_, params.cq_off.cqes);
  return true;
}

ReadRing::~ReadRing() {
  Close();
}

void ReadRing::Close() {
  if (sqes_ != nullptr) ::munmap(sqes_, sqes_bytes_);
  // A shared mapping is unmapped once, through sq_ring_ below.
  if (cq_ring_ != nullptr && cq_ring_ != sq_ring_) ::munmap(cq_ring_, cq_ring_bytes_);
  if (sq_ring_ != nullptr) ::munmap(sq_ring_, sq_ring_bytes_);
  if (ring_fd_ >= 0) ::close(ring_fd_);
  ring_fd_ = -1;
  sqes_ = nullptr;
  cq_ring_ = sq_ring_ = nullptr;
}

void ReadRing::QueueRead(int fd, void* dest, size_t length, uint64_t offset, uint64_t tag) {
  // Only this thread writes the tail; the kernel reads it after the release below.
  const unsigned tail = *sq_tail_;
  // The tail counts up without being reduced; the mask picks the slot. With 8 entries the mask is
  // 7, so tail 9 lands in slot 1.
  const unsigned index = tail & sq_mask_;
  io_uring_sqe* sqe = &sqes_[index];
  // Slots are reused, and fields left from an earlier read would be taken as part of this one.
  std::memset(sqe, 0, sizeof *sqe);
  sqe->opcode = IORING_OP_READ;
  sqe->fd = fd;
  sqe->addr = reinterpret_cast<uint64_t>(dest);
  sqe->len = static_cast<uint32_t>(length);
  sqe->off = offset;
  sqe->user_data = tag;
  sq_array_[index] = index;
  __atomic_store_n(sq_tail_, tail + 1, __ATOMIC_RELEASE);
  ++queued_;
}

int ReadRing::Submit(bool wait) {
  for (;;) {
    const int taken = Enter(ring_fd_, queued_, wait ? 1 : 0, wait ? IORING_ENTER_GETEVENTS : 0);
    if (taken >= 0) {
      // The kernel may take fewer than offered: with 3 queued and 2 taken, 1 stays for the next
      // Submit. The clamp keeps the unsigned count from wrapping below zero.
      queued_ -= static_cast<unsigned>(taken) < queued_ ? static_cast<unsigned>(taken) : queued_;
      return 0;
    }
    // Interrupted before anything was taken: nothing was lost.
    if (errno == EINTR) continue;
    return -errno;
  }
}

bool ReadRing::Reap(uint64_t* tag, int* result) {
  const unsigned head = *cq_head_;
  // Equal head and tail mean an empty ring. The acquire makes the entry's contents visible once
  // the new tail is seen.
  if (head == __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE)) return false;
  const io_uring_cqe& cqe = cqes_[head & cq_mask_];
  *tag = cqe.user_data;
  *result = cqe.res;
  // Gives the slot back to the kernel, which may overwrite it, so both fields are copied out
  // first.
  __atomic_store_n(cq_head_, head + 1, __ATOMIC_RELEASE);
  return true;
}

}  // namespace pagelore
