#include "sequences/run_lock.hpp"

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "log/syslog.hpp"
#include "records/claim_names.hpp"
#include "records/fail.hpp"
#include "sequences/step_log.hpp"
#include "system/exclusive_lock.hpp"

namespace ondrel {
namespace {

// How long a run waits for another config or remove to finish: a run takes
// well under a second, so this is a queue of dozens, not a slow disk.
constexpr std::chrono::seconds patience{10};

}  // namespace

Expected<void, Failure> RunLock::take() {
  const std::string path(claim_names::run_lock_path);
  Expected<UniqueFd, Error> lock = take_exclusive_lock(path, patience);
  if (lock.has_value()) {
    lock_ = std::move(lock).value();
    return {};
  }
  // A failed call is the lock's own line; a wait that ran out is told as
  // the other run that kept the lock.
  if (const std::optional<SystemError>& cause = lock.error().cause()) {
    log_failure(Priority::warning, lock.error());
    // Only root may open, own and lock the file.
    if (cause->number() == EACCES || cause->number() == EPERM) {
      return fail_because(Status::run_lock_unavailable, "ondrel must be run as root.", path);
    }
  } else {
    syslog_message(Priority::warning,
                   "Another run of ondrel held " + path + " for " + std::to_string(patience.count()) + " seconds");
  }
  return fail(Status::run_lock_unavailable, path);
}

}  // namespace ondrel
