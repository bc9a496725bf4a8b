#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/shell.hpp"

namespace ondrel {

// Syslog severities that the tool uses.
enum class Priority : std::uint8_t { warning = 4, info = 6, debug = 7 };

// Writes one line to the system log under the tag "ondrel": hands it to the
// log sink, which is log_through_logger unless a program put another one in
// place. A failure to log is not noticed.
//
// Unguarded, as the tool runs on one thread: the sink is read without a
// lock, and logger is a child whose start shares state (shell.cpp,
// quiet_actions).
void syslog_message(Priority priority, std::string_view message);

// Where syslog_message sends its lines.
using LogSink = void (*)(Priority priority, std::string_view message);

// Makes sink receive every later line (nullptr: lines go nowhere); returns
// the sink it replaces. The tool itself never calls it: it is for programs
// that run the code without starting processes, such as the fuzzers.
LogSink set_log_sink(LogSink sink);

// The sink of the tool: runs `logger` through the shell. Single quotes are
// dropped so that the message can travel inside single quotes on the shell
// command line.
void log_through_logger(Priority priority, std::string_view message);

// Ends a message that was cut to fit: U+2026 HORIZONTAL ELLIPSIS.
inline constexpr std::string_view cut_marker = "\xE2\x80\xA6";

// The command line that logs message: "logger -t ondrel -p N '...'", never
// longer than command_line_room() allows now.
[[nodiscard]] std::string logger_command_line(Priority priority, std::string_view message);

// message as it can travel inside single quotes in at most max_bytes bytes
// (max_bytes >= 3) and reach a person's terminal: single quotes removed,
// every control character made visible as append_visible shows it (a NUL,
// which no argument can carry, as U+2400 SYMBOL FOR NULL), and a text still too long cut on a
// character boundary and ended with cut_marker.
[[nodiscard]] std::string loggable_text(std::string_view message, std::size_t max_bytes);

}  // namespace ondrel
