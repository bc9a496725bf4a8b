/*
 * Turns results into syslog lines and an exit code; report_end passes a success through
 * report_success, so one with an empty message ends the run without a line.
 */
#include "sequences/report.hpp"

#include <string>

#include "log/syslog.hpp"

namespace ondrel {

void report_success(const Success& success) {
  if (!success.message.empty()) {
    syslog_message(Priority::info, "Ok: " + success.message);
  }
}

ExitCode report_end(const Expected<Success, Failure>& result) {
  if (!result.has_value()) {
    syslog_message(Priority::warning, "Err: " + result.error().message());
    return result.error().exit_code();
  }
  report_success(result.value());
  return exit_code(Status::success);
}

}  // namespace ondrel
