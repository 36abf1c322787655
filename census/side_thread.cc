/*
 * Passes one job at a time to a parked thread: go_ starts it, done_ reports its end, and Wait
 * rethrows what it threw.
 */
#include "census/side_thread.h"

namespace pagelore {

SideThread::SideThread() : thread_([this] { Loop(); }) {}

SideThread::~SideThread() {
  if (running_) done_.acquire();
  stop_ = true;
  run_ = nullptr;
  // stop_ is written before this release, so Loop sees it on waking.
  go_.release();
  thread_.join();
}

bool SideThread::Useful() {
  return std::thread::hardware_concurrency() > 1;
}

void SideThread::Wait() {
  done_.acquire();
  running_ = false;
  if (error_) {
    std::exception_ptr error = std::move(error_);
    error_ = nullptr;
    std::rethrow_exception(error);
  }
}

void SideThread::Loop() {
  for (;;) {
    go_.acquire();
    if (stop_) return;
    try {
      run_(job_);
    } catch (...) {
      error_ = std::current_exception();
    }
    done_.release();
  }
}

}  // namespace pagelore
