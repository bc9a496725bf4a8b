#pragma once

#include <string>
#include <string_view>

namespace ondrel {

// The result of one command line: on success the child's standard output,
// otherwise the text that says why it failed.
struct [[nodiscard]] CommandOutput {
  bool success = false;
  std::string text;
};

// Runs command_line as `sh -c command_line` (sh found through PATH) with
// /dev/null as standard input, drains its standard output and standard error
// together and waits for it. Success means the child exited with status 0
// and wrote valid UTF-8 to its standard output. Never logs: the log writer
// is built on this.
CommandOutput run_shell(std::string_view command_line);

}  // namespace ondrel
