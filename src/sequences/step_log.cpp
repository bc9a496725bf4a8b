#include "sequences/step_log.hpp"

#include <string>

#include "files/file_modes.hpp"

namespace ondrel {

void log_failure(Priority level, const Error& error) {
  if (const Error* earlier = error.preceding()) {
    log_failure(level, *earlier);
  }
  syslog_message(level, error.message());
  if (const std::optional<SystemError>& cause = error.cause()) {
    syslog_message(Priority::debug, cause->describe());
  }
}

void log_mode_step(std::string_view path, mode_t mode) {
  syslog_message(Priority::debug, "To set mode " + format_mode(mode) + " for " + std::string(path));
}

}  // namespace ondrel
