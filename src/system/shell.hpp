#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "errors/expected.hpp"
#include "system/child_process.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// The most of each stream that is kept (16 MiB); the rest is drained and
// dropped, so a child cannot make us hold what it writes. A cut text ends on
// a character boundary.
inline constexpr std::size_t kept_output_limit = std::size_t{16} << 20U;

// The longest command line one argument can carry: Linux limits each
// argument of a new program to 131072 bytes with its terminating NUL.
inline constexpr std::size_t max_command_line_bytes = 131071;

// The least stack limit that every child is started with (the tool raises
// an inherited smaller one at its start): the kernel lets a new program's
// strings take 128 KiB however small the limit, and as much again is the
// child's own.
inline constexpr std::size_t least_child_stack_limit = std::size_t{256} << 10U;

// The longest command line that run_shell can start here and now. Besides
// the limit of one argument, a new program's path, arguments and environment
// must together fit in a quarter of the stack limit (never less than 128
// KiB), with a pointer for each: under a small stack limit or a large
// environment, that is less than max_command_line_bytes.
[[nodiscard]] std::size_t command_line_room();

// Runs command_line as `sh -c command_line` (sh found through PATH) with
// /dev/null as standard input, drains its standard output and standard error
// together and waits for it. Success means the child exited with status 0
// and wrote valid UTF-8 to its standard output: its value is that output
// (what of it is kept). Otherwise the error's message is the child's
// standard error, or why the child could not be started or waited for
// (with the call behind it). Never logs: the log writer is built on this.
[[nodiscard]] Expected<std::string, Error> run_shell(std::string_view command_line);

class StartedCommand;

// Starts command_line as run_shell does, without waiting: an error when it
// cannot be started, with the same messages as run_shell's.
[[nodiscard]] Expected<StartedCommand, Error> start_command(std::string_view command_line);

// A command that start_command started and whose output nobody has read
// yet: the caller goes on with other work while the child runs, and
// finish() then does what run_shell does after the start. One that is never
// finished has its pipes closed when it goes away (a child that still
// writes gets EPIPE) and is waited for, so no child outlives it.
class StartedCommand {
 public:
  StartedCommand(StartedCommand&&) noexcept = default;
  StartedCommand(const StartedCommand&) = delete;
  StartedCommand& operator=(const StartedCommand&) = delete;
  StartedCommand& operator=(StartedCommand&&) = delete;
  ~StartedCommand() = default;

  // Drains both streams and waits for the child; the result is run_shell's.
  // Once only.
  [[nodiscard]] Expected<std::string, Error> finish();

 private:
  friend Expected<StartedCommand, Error> start_command(std::string_view command_line);
  StartedCommand(ChildProcess child, UniqueFd out, UniqueFd err);

  // Declared first, so destroyed last: the pipes are closed before the wait.
  ChildProcess child_;
  UniqueFd out_;
  UniqueFd err_;
};

// Runs command_line as `sh -c command_line` with /dev/null as its standard
// input, output and error, and waits for it: for commands whose output
// nobody reads (the log lines). No pipe is made and nothing is drained; a
// child that writes cannot block, as everything it writes goes to
// /dev/null. Done when the child exited with status 0; otherwise the error
// says why. Never logs. The streams of every quiet child are set up once,
// without a lock: the tool runs on one thread.
[[nodiscard]] Expected<void, Error> run_shell_quietly(std::string_view command_line);

}  // namespace ondrel
