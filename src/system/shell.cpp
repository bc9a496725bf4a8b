#include "system/shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "errors/try.hpp"
#include "system/child_process.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"
#include "text/utf8.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace ondrel {
namespace {

// Owns the spawn file actions for the lifetime of one start.
class SpawnActions {
 public:
  SpawnActions() { error_ = ::posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (initialised_) {
      ::posix_spawn_file_actions_destroy(&actions_);
    }
  }

  // Standard input from /dev/null, standard output and error into the pipes.
  sys::Done redirect(int stdout_fd, int stderr_fd) {
    if (sys::Done ready = initialised(); !ready.has_value()) {
      return ready;
    }
    if (const int rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0); rc != 0) {
      return Unexpected(SystemError("posix_spawn_file_actions_addopen", rc, "/dev/null"));
    }
    for (const auto& [from, to] : {std::pair{stdout_fd, STDOUT_FILENO}, std::pair{stderr_fd, STDERR_FILENO}}) {
      if (const int rc = ::posix_spawn_file_actions_adddup2(&actions_, from, to); rc != 0) {
        return Unexpected(SystemError("posix_spawn_file_actions_adddup2", rc));
      }
    }
    return {};
  }

  // All three standard streams from and to /dev/null, opened in the child
  // once for reading and writing and copied to the other two.
  sys::Done redirect_all_to_null() {
    if (sys::Done ready = initialised(); !ready.has_value()) {
      return ready;
    }
    if (const int rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDWR, 0); rc != 0) {
      return Unexpected(SystemError("posix_spawn_file_actions_addopen", rc, "/dev/null"));
    }
    for (const int to : {STDOUT_FILENO, STDERR_FILENO}) {
      if (const int rc = ::posix_spawn_file_actions_adddup2(&actions_, STDIN_FILENO, to); rc != 0) {
        return Unexpected(SystemError("posix_spawn_file_actions_adddup2", rc));
      }
    }
    return {};
  }

  [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  // Whether the actions could be set up; from then on they are destroyed
  // with the object.
  sys::Done initialised() {
    if (error_ != 0) {
      return Unexpected(SystemError("posix_spawn_file_actions_init", error_));
    }
    initialised_ = true;
    return {};
  }

  posix_spawn_file_actions_t actions_{};
  int error_ = 0;
  bool initialised_ = false;
};

constexpr std::string_view nul_in_command_line = "Command line contains a NUL character";

// A pipe's whole buffer, as Linux sizes it by default.
constexpr std::size_t read_chunk = std::size_t{64} * 1024;

// Where one stream's bytes go: into text up to limit;
// whatever comes beyond is read and dropped, so the child never blocks on a
// full pipe and we never hold more than the limit. A cut text ends on a
// character boundary, so a cut valid text stays valid.
struct Sink {
  std::string text;
  std::size_t limit = kept_output_limit;
  bool cut = false;

  void take(const char* data, std::size_t count) {
    if (cut) {
      return;
    }
    const std::size_t room = limit - text.size();
    if (count <= room) {
      text.append(data, count);
      return;
    }
    // The first byte beyond the limit tells whether the limit splits a
    // character; the kept text then ends before that character. It is
    // judged on a few bytes, so the full text never grows past the limit.
    cut = true;
    text.append(data, room);
    const std::size_t tail_start = text.size() > 3 ? text.size() - 3 : 0;
    std::string tail = text.substr(tail_start);
    const std::size_t kept_tail = character_boundary_before(tail + data[room], tail.size());
    text.resize(tail_start + kept_tail);
  }
};

// Where the reads of one drain land, made once per drain and not zeroed (read
// fills what counts). Only the bytes that came are kept: growing the string
// before the read instead would fill the room with zeros first and, for the
// read that finds the end, double a full string only to learn that nothing
// more comes. Not on the stack: a caller's small stack limit (64 KiB, say)
// would not hold it.
using Piece = std::unique_ptr<char[]>;  // NOLINT(modernize-avoid-c-arrays): a buffer of read_chunk bytes

// Hands what one read gives to sink; 0 at the end of the stream.
sys::Result<std::size_t> read_some(int fd, Sink& sink, const Piece& piece) {
  sys::Result<std::size_t> count = sys::read(fd, piece.get(), read_chunk);
  if (count.has_value()) {
    sink.take(piece.get(), count.value());
  }
  return count;
}

// One stream of the child and where its bytes go.
struct Stream {
  UniqueFd fd;
  Sink& sink;
};

// Drains both pipes at once, so that a child that fills one of them while we
// wait on the other cannot block forever. Only open descriptors are polled,
// and a read follows only a poll that found the descriptor ready, so no read
// blocks; at the end of a stream its descriptor is closed and polled no more.
sys::Done drain(std::array<Stream, 2>& streams) {
  const Piece piece = std::make_unique_for_overwrite<char[]>(read_chunk);  // NOLINT(modernize-avoid-c-arrays)
  for (;;) {
    std::array<pollfd, 2> polled{};
    std::array<Stream*, 2> owner{};
    nfds_t count = 0;
    for (Stream& stream : streams) {
      if (stream.fd.valid()) {
        polled[count] = pollfd{stream.fd.get(), POLLIN, 0};
        owner[count++] = &stream;
      }
    }
    if (count == 0) {
      return {};
    }
    if (sys::Result<int> ready = sys::poll(polled.data(), count, -1); !ready.has_value()) {
      return Unexpected(std::move(ready).error());
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0) {
        continue;
      }
      sys::Result<std::size_t> got = read_some(owner[i]->fd.get(), owner[i]->sink, piece);
      if (!got.has_value()) {
        return Unexpected(std::move(got).error());
      }
      if (got.value() == 0) {
        owner[i]->fd.reset();
      }
    }
  }
}

// What the kernel lets a new program's strings take: a quarter of the stack
// limit, at most 6 MiB and at least 128 KiB.
std::size_t read_exec_string_limit() {
  constexpr std::size_t least = std::size_t{128} << 10U;
  constexpr std::size_t most = std::size_t{6} << 20U;
  rlimit stack{};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) {
    return most;
  }
  return std::clamp(static_cast<std::size_t>(stack.rlim_cur / 4), least, most);
}

// The limit is read once: only main changes the stack limit, before the
// first line is logged, and every log line asks for it.
std::size_t exec_string_limit() {
  static const std::size_t limit = read_exec_string_limit();
  return limit;
}

// The environment that every child gets, with a pointer for each variable.
std::size_t environment_bytes() {
  std::size_t bytes = sizeof(char*);
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    bytes += std::strlen(*variable) + 1 + sizeof(char*);
  }
  return bytes;
}

Unexpected<Error> failure(std::string text) { return Unexpected(Error(std::move(text))); }
Unexpected<Error> failure(const SystemError& error) { return Unexpected(Error(error.text(), error)); }

// What the exit status of a child that was meant to end with 0 tells.
std::string exit_text(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  }
  if (WIFSIGNALED(wait_status)) {
    return "was killed by signal " + std::to_string(WTERMSIG(wait_status));
  }
  return "ended with wait status " + std::to_string(wait_status);
}

// Starts `sh -c command_line` with the streams that actions give it.
sys::Result<pid_t> start_shell(std::string_view command_line, const SpawnActions& actions) {
  std::string command(command_line);
  std::array<char*, 4> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
  return sys::spawn("sh", actions.get(), argv.data());
}

// Every quiet child gets the same streams, so their actions are made once,
// by the first start that can make them; each of the C library's checks of
// them asks the kernel for the descriptor limit, as often as a log line.
// Unguarded, as the tool runs on one thread (syslog.hpp).
sys::Result<const SpawnActions*> quiet_actions() {
  static std::unique_ptr<SpawnActions> made;
  if (!made) {
    auto actions = std::make_unique<SpawnActions>();
    if (sys::Done redirected = actions->redirect_all_to_null(); !redirected.has_value()) {
      return Unexpected(std::move(redirected).error());
    }
    made = std::move(actions);
  }
  return made.get();
}

Expected<std::string, Error> result_of(int wait_status, std::string& out, std::string& err) {
  if (wait_status == 0) {
    if (is_valid_utf8(out)) {
      return std::move(out);
    }
    return failure("Failed to get success output info");
  }
  if (is_valid_utf8(err)) {
    return failure(std::move(err));
  }
  return failure("Failed to get failure info");
}

}  // namespace

std::size_t command_line_room() {
  // The path that sh is found at (at most PATH_MAX), "sh", "-c" and their
  // pointers; and what the shell itself may add to the environment of the
  // command it starts in turn.
  constexpr std::size_t fixed = 4096 + 6 + 4 * sizeof(char*) + 1024;
  const std::size_t used = fixed + environment_bytes();
  const std::size_t limit = exec_string_limit();
  return std::min(max_command_line_bytes, limit > used ? limit - used - 1 : 0);
}

Expected<StartedCommand, Error> start_command(std::string_view command_line) {
  if (command_line.find('\0') != std::string_view::npos) {
    return failure(std::string(nul_in_command_line));
  }
  // Both ends are close-on-exec; the child gets its copy of the write end
  // through dup2, which clears the flag on the copy only.
  sys::Result<sys::Pipe> out_pipe = sys::pipe2(O_CLOEXEC);
  if (!out_pipe.has_value()) {
    return failure(out_pipe.error());
  }
  sys::Result<sys::Pipe> err_pipe = sys::pipe2(O_CLOEXEC);
  if (!err_pipe.has_value()) {
    return failure(err_pipe.error());
  }
  SpawnActions actions;
  if (const sys::Done redirected = actions.redirect(out_pipe.value().write_end.get(), err_pipe.value().write_end.get());
      !redirected.has_value()) {
    return failure(redirected.error());
  }

  const sys::Result<pid_t> pid = start_shell(command_line, actions);
  if (!pid.has_value()) {
    return failure(pid.error());
  }
  return StartedCommand(ChildProcess(pid.value()), std::move(out_pipe.value().read_end),
                        std::move(err_pipe.value().read_end));
}

StartedCommand::StartedCommand(ChildProcess child, UniqueFd out, UniqueFd err)
    : child_(std::move(child)), out_(std::move(out)), err_(std::move(err)) {}

Expected<std::string, Error> StartedCommand::finish() {
  Sink out;
  Sink err;
  std::array<Stream, 2> streams{Stream{std::move(out_), out}, Stream{std::move(err_), err}};
  const sys::Done drained = drain(streams);
  // Closing our ends first means a child that still writes gets EPIPE
  // instead of blocking, so the wait below always ends.
  streams[0].fd.reset();
  streams[1].fd.reset();
  const sys::Result<int> wait_status = child_.wait();
  if (!drained.has_value()) {
    return failure(drained.error());
  }
  if (!wait_status.has_value()) {
    return failure(wait_status.error());
  }
  return result_of(wait_status.value(), out.text, err.text);
}

Expected<std::string, Error> run_shell(std::string_view command_line) {
  Expected<StartedCommand, Error> started = start_command(command_line);
  if (!started.has_value()) {
    return Unexpected(std::move(started).error());
  }
  return started.value().finish();
}

Expected<void, Error> run_shell_quietly(std::string_view command_line) {
  if (command_line.find('\0') != std::string_view::npos) {
    return failure(std::string(nul_in_command_line));
  }
  const sys::Result<const SpawnActions*> actions = quiet_actions();
  if (!actions.has_value()) {
    return failure(actions.error());
  }
  const sys::Result<pid_t> pid = start_shell(command_line, *actions.value());
  if (!pid.has_value()) {
    return failure(pid.error());
  }
  ChildProcess child(pid.value());
  ONDREL_TRY_ASSIGN(const int wait_status, child.wait());
  if (wait_status != 0) {
    return failure("The command " + exit_text(wait_status));
  }
  return {};
}

}  // namespace ondrel
