#include "common/syslog.hpp"

#include <string>
#include <utility>

#include "common/shell.hpp"

namespace ondrel {
namespace {

// The tool is single-threaded; nothing else changes this while it runs.
LogSink current_sink = log_through_logger;

}  // namespace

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

void log_through_logger(Priority priority, std::string_view message) {
  (void)run_shell(logger_command_line(priority, message));
}

LogSink set_log_sink(LogSink sink) { return std::exchange(current_sink, sink); }

void syslog_message(Priority priority, std::string_view message) {
  if (current_sink != nullptr) {
    current_sink(priority, message);
  }
}

}  // namespace ondrel
