// A second thread for work that can run beside the caller's, one job at a time: many short jobs
// in a row (a run of pages each) without a thread started per job.
#ifndef PAGELORE_CENSUS_SIDE_THREAD_H_
#define PAGELORE_CENSUS_SIDE_THREAD_H_

#include <exception>
#include <semaphore>
#include <thread>

namespace pagelore {

class SideThread {
 public:
  SideThread();
  // Waits for a job still running, then ends the thread.
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Whether a second thread is worth having here (more than one processor).
  static bool Useful();

  // Runs `job` on the thread; `job` must stay alive until Wait returns. One job at a time.
  template <typename Job>
  void Start(Job& job) {
    run_ = [](void* j) { (*static_cast<Job*>(j))(); };
    job_ = &job;
    running_ = true;
    go_.release();
  }
  // Returns when the job has ended; throws what it threw.
  void Wait();

 private:
  void Loop();

  void (*run_)(void*) = nullptr;
  void* job_ = nullptr;
  bool running_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::binary_semaphore go_{0};
  std::binary_semaphore done_{0};
  std::thread thread_;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_SIDE_THREAD_H_
