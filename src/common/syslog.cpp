#include "common/syslog.hpp"

#include <string>

#include "common/shell.hpp"

namespace ondrel {

std::string logger_command_line(Priority priority, std::string_view message) {
  std::string line = "logger -t ondrel -p ";
  line += std::to_string(static_cast<unsigned>(priority));
  line += " '";
  for (const char c : message) {
    if (c != '\'') {
      line += c;
    }
  }
  line += '\'';
  return line;
}

void syslog_message(Priority priority, std::string_view message) {
  (void)run_shell(logger_command_line(priority, message));
}

}  // namespace ondrel
