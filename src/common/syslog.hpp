#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel {

// Syslog severities that the tool uses.
enum class Priority : std::uint8_t { warning = 4, info = 6, debug = 7 };

// Writes one line to the system log under the tag "ondrel" through `logger`.
// Single quotes are dropped so that the message can travel inside single
// quotes on the shell command line. A failure to log is not noticed.
void syslog_message(Priority priority, std::string_view message);

// The command line that logs message: "logger -t ondrel -p N '...'".
[[nodiscard]] std::string logger_command_line(Priority priority, std::string_view message);

}  // namespace ondrel
