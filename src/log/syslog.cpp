#include "log/syslog.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "system/shell.hpp"
#include "text/utf8.hpp"
#include "text/visible_text.hpp"

namespace ondrel {
namespace {

// Changed only by set_log_sink, which the tool never calls; read and
// written without a lock, as the tool runs on one thread.
LogSink current_sink = log_through_logger;

}  // namespace

std::string logger_command_line(Priority priority, std::string_view message) {
  std::string line = "logger -t ondrel -p ";
  line += std::to_string(static_cast<unsigned>(priority));
  line += " '";
  // The whole line is one argument of `sh -c`; the message gets what the
  // prefix and the closing quote leave of it (a cut message needs 3 bytes).
  const std::size_t room = command_line_room();
  const std::size_t budget = room > line.size() + 4 ? room - line.size() - 1 : 3;
  line += loggable_text(message, budget);
  line += '\'';
  return line;
}

std::string loggable_text(std::string_view message, std::size_t max_bytes) {
  std::string text;
  text.reserve(std::min(message.size(), max_bytes));
  for (std::size_t at = 0; at < message.size();) {
    if (message[at] == '\'') {
      ++at;
    } else {
      at += append_visible(text, message, at);
    }
    // Past the budget nothing more can be kept; stop copying.
    if (text.size() > max_bytes) {
      break;
    }
  }
  if (text.size() > max_bytes) {
    text.resize(character_boundary_before(text, max_bytes - cut_marker.size()));
    text += cut_marker;
  }
  return text;
}

void log_through_logger(Priority priority, std::string_view message) {
  // Nobody reads what logger writes: it goes to /dev/null, with no pipe to
  // drain.
  (void)run_shell_quietly(logger_command_line(priority, message));
}

LogSink set_log_sink(LogSink sink) { return std::exchange(current_sink, sink); }

void syslog_message(Priority priority, std::string_view message) {
  if (current_sink != nullptr) {
    current_sink(priority, message);
  }
}

}  // namespace ondrel
