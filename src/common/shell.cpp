#include "common/shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "common/child_process.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace ondrel {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Both ends are close-on-exec; the child gets its copy of the write end
// through dup2, which clears the flag on the copy only.
std::optional<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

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
  int redirect(int stdout_fd, int stderr_fd) {
    if (error_ != 0) {
      return error_;
    }
    initialised_ = true;
    int rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) {
      rc = ::posix_spawn_file_actions_adddup2(&actions_, stdout_fd, STDOUT_FILENO);
    }
    if (rc == 0) {
      rc = ::posix_spawn_file_actions_adddup2(&actions_, stderr_fd, STDERR_FILENO);
    }
    return rc;
  }

  [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  int error_ = 0;
  bool initialised_ = false;
};

bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    return false;
  }
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

// A pipe's whole buffer, as Linux sizes it by default.
constexpr std::size_t read_chunk = std::size_t{64} * 1024;

enum class ReadResult { data, end, would_block, error };

// Where one stream's bytes go: into text up to limit (0 keeps nothing);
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

// Hands what one read gives to sink. The read goes to a piece of stack and
// only the bytes that came are kept: growing the string before the read
// instead would fill the room with zeros first and, for the read that finds
// the end, double a full string only to learn that nothing more comes.
ReadResult read_some(int fd, Sink& sink) {
  std::array<char, read_chunk> piece;  // not zeroed: read fills what counts
  ssize_t count = 0;
  do {
    count = ::read(fd, piece.data(), piece.size());
  } while (count < 0 && errno == EINTR);
  if (count > 0) {
    sink.take(piece.data(), static_cast<std::size_t>(count));
    return ReadResult::data;
  }
  if (count == 0) {
    return ReadResult::end;
  }
  return errno == EAGAIN ? ReadResult::would_block : ReadResult::error;
}

// Reads a blocking descriptor to its end. Returns 0 or an error number.
int read_to_end(int fd, Sink& sink) {
  if (!set_blocking(fd, true)) {
    return errno;
  }
  for (;;) {
    switch (read_some(fd, sink)) {
      case ReadResult::data:
      case ReadResult::would_block:
        break;
      case ReadResult::end:
        return 0;
      case ReadResult::error:
        return errno;
    }
  }
}

// Drains both pipes at once, so that a child that fills one of them while we
// wait on the other cannot block forever. As soon as one pipe ends, the other
// is read to its end. Returns 0 or an error number.
int drain(int out_fd, int err_fd, Sink& out, Sink& err) {
  if (!set_blocking(out_fd, false) || !set_blocking(err_fd, false)) {
    return errno;
  }
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      Sink& sink = i == 0 ? out : err;
      const ReadResult result = read_some(fds[i].fd, sink);
      if (result == ReadResult::error) {
        return errno;
      }
      if (result == ReadResult::end) {
        return i == 0 ? read_to_end(err_fd, err) : read_to_end(out_fd, out);
      }
    }
  }
}

CommandOutput failure(std::string text) { return CommandOutput{false, std::move(text)}; }

CommandOutput result_of(int wait_status, std::string& out, std::string& err) {
  if (wait_status == 0) {
    if (is_valid_utf8(out)) {
      return CommandOutput{true, std::move(out)};
    }
    return failure("Failed to get success output info");
  }
  if (is_valid_utf8(err)) {
    return failure(std::move(err));
  }
  return failure("Failed to get failure info");
}

}  // namespace

CommandOutput run_shell(std::string_view command_line, StandardOutput output) {
  if (command_line.find('\0') != std::string_view::npos) {
    return failure("Command line contains a NUL character");
  }
  std::optional<Pipe> out_pipe = make_pipe();
  if (!out_pipe) {
    return failure(os_error_text(errno));
  }
  std::optional<Pipe> err_pipe = make_pipe();
  if (!err_pipe) {
    return failure(os_error_text(errno));
  }
  SpawnActions actions;
  if (const int rc = actions.redirect(out_pipe->write_end.get(), err_pipe->write_end.get()); rc != 0) {
    return failure(os_error_text(rc));
  }

  std::string command(command_line);
  std::array<char*, 4> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
  pid_t pid = -1;
  if (const int rc = ::posix_spawnp(&pid, "sh", actions.get(), nullptr, argv.data(), environ); rc != 0) {
    return failure(os_error_text(rc));
  }
  ChildProcess child(pid);
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();

  Sink out;
  Sink err;
  if (output == StandardOutput::discard) {
    out.limit = 0;
  }
  const int drain_error = drain(out_pipe->read_end.get(), err_pipe->read_end.get(), out, err);
  // Closing our ends first means a child that still writes gets EPIPE
  // instead of blocking, so the wait below always ends.
  out_pipe->read_end.reset();
  err_pipe->read_end.reset();
  const int wait_status = child.wait();
  const int wait_errno = errno;
  if (drain_error != 0) {
    return failure(os_error_text(drain_error));
  }
  if (wait_status < 0) {
    return failure(os_error_text(wait_errno));
  }
  return result_of(wait_status, out.text, err.text);
}

}  // namespace ondrel
