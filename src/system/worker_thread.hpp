#pragma once

#include <pthread.h>

#include <exception>
#include <functional>
#include <optional>

namespace ondrel {

// Runs work on a thread of its own while the caller goes on; join(), or the
// destructor, waits for it to end. Where no thread can be made, join() does
// the work on the caller's thread instead: the same work, only not
// alongside. An exception that leaves the work comes out of join(), as if
// the caller had done the work itself. An owner that goes away without
// join(), on its way out with an exception of its own, waits for the thread
// and drops the work's result. The work touches only what says, where it is
// declared, that it is safe on the search thread: nothing else guards what
// the two threads share.
class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> work);
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  WorkerThread(WorkerThread&&) = delete;
  WorkerThread& operator=(WorkerThread&&) = delete;
  ~WorkerThread();

  // Once the work is done; at most once, later calls do nothing.
  void join();

 private:
  void wait();
  static void* run(void* self);
  void work_here() noexcept;

  std::function<void()> work_;
  std::optional<pthread_t> thread_;
  std::exception_ptr escaped_;
  bool joined_ = false;
};

}  // namespace ondrel
