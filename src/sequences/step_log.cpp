/*
 * Flattens an error and the failures before it into a LogLines, which log_failure tells at once
 * and other callers keep.
 */
#include "sequences/step_log.hpp"

#include <string>

#include "files/file_modes.hpp"

namespace ondrel {

void keep_failure_lines(LogLines& lines, Priority level, const Error& error) {
  // With A before B before C, the calls nest down to A, so A's line is added first.
  if (const Error* earlier = error.preceding()) {
    keep_failure_lines(lines, level, *earlier);
  }
  lines.add(level, error.message());
  if (const std::optional<SystemError>& cause = error.cause()) {
    lines.add(Priority::debug, cause->describe());
  }
}

void log_failure(Priority level, const Error& error) {
  LogLines lines;
  keep_failure_lines(lines, level, error);
  lines.tell();
}

void log_mode_step(std::string_view path, mode_t mode) {
  syslog_message(Priority::debug, "To set mode " + format_mode(mode) + " for " + std::string(path));
}

}  // namespace ondrel
