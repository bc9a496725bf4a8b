#include "system/worker_thread.hpp"

#include <cstdlib>
#include <utility>

#include "system/system_calls.hpp"

namespace ondrel {

WorkerThread::WorkerThread(std::function<void()> work) : work_(std::move(work)) {
  if (sys::Result<pthread_t> started = sys::start_thread(&WorkerThread::run, this); started.has_value()) {
    thread_ = started.value();
  }
}

WorkerThread::~WorkerThread() {
  if (!joined_ && thread_) {
    wait();
  }
}

void WorkerThread::join() {
  if (std::exchange(joined_, true)) {
    return;
  }
  if (thread_) {
    wait();
  } else {
    work_here();
  }
  if (escaped_) {
    std::rethrow_exception(std::exchange(escaped_, nullptr));
  }
}

void WorkerThread::wait() {
  // A started thread that nobody joined yet can always be joined; a failure
  // here is a broken program, which must not go on while the work may still
  // run.
  if (::pthread_join(*thread_, nullptr) != 0) {
    std::abort();
  }
}

void* WorkerThread::run(void* self) {
  static_cast<WorkerThread*>(self)->work_here();
  return nullptr;
}

void WorkerThread::work_here() noexcept {
  try {
    work_();
  } catch (...) {
    escaped_ = std::current_exception();
  }
}

}  // namespace ondrel
