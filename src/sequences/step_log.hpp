#pragma once

#include <sys/types.h>

#include <string_view>

#include "errors/error.hpp"
#include "log/log_lines.hpp"
#include "log/syslog.hpp"

namespace ondrel {

// The utilities log nothing: the steps of a run turn what they hand up into
// the lines of the log, here.

// Logs a step's failure at level: the lines of the failures that came
// before it first, then its own. A line whose failure has a system call
// behind it is followed by a debug line that names the call and its path.
void log_failure(Priority level, const Error& error);

// The same lines, kept in lines for their turn instead of logged now.
void keep_failure_lines(LogLines& lines, Priority level, const Error& error);

// "To set mode 0o644 for /etc/x.ondrel" at debug: a mode that a step that
// writes files came to give (FileStep), told before the step's failure.
void log_mode_step(std::string_view path, mode_t mode);

}  // namespace ondrel
