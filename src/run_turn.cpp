#include "run_turn.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "common/exclusive_lock.hpp"
#include "common/syslog.hpp"
#include "records/claim_names.hpp"
#include "records/outcome.hpp"

namespace ondrel {
namespace {

// How long a run waits for another config or remove to finish: a run takes
// well under a second, so this is a queue of dozens, not a slow disk.
constexpr std::chrono::seconds patience{10};

}  // namespace

Expected<UniqueFd, ExitStatus> wait_for_turn() {
  const std::string path(claim_names::run_lock_path);
  Expected<UniqueFd, LockError> lock = take_exclusive_lock(path, patience);
  if (lock.has_value()) {
    return std::move(lock).value();
  }
  if (const std::optional<SystemError>& error = lock.error().system) {
    syslog_message(Priority::warning, "Failed to lock " + path + ": " + error->text());
  } else {
    syslog_message(Priority::warning,
                   "Another run of ondrel held " + path + " for " + std::to_string(patience.count()) + " seconds");
  }
  return Unexpected(report_final(Outcome::failure(Status::run_lock_unavailable, path)));
}

}  // namespace ondrel
