/*
 * Empties the list before logging, so a second call repeats nothing.
 */
#include "log/log_lines.hpp"

namespace ondrel {

void LogLines::tell() {
  for (const auto& [priority, message] : std::exchange(lines_, {})) {
    syslog_message(priority, message);
  }
}

}  // namespace ondrel
