/*
 * Logs an outcome at a priority set by its result; a failure yields its exit status, a final
 * success falls back to the success code.
 */
#include "report.hpp"

#include "common/syslog.hpp"

namespace ondrel {

std::optional<ExitStatus> report_outcome(const Outcome& outcome) {
  if (outcome.is_success()) {
    syslog_message(Priority::info, "Ok: " + outcome.message());
    return std::nullopt;
  }
  syslog_message(Priority::warning, "Err: " + outcome.message());
  return static_cast<ExitStatus>(outcome.exit_code());
}

ExitStatus report_final(const Outcome& outcome) { return report_outcome(outcome).value_or(exit_code(Status::success)); }

}  // namespace ondrel
