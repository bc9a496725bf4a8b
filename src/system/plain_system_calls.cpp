/*
 * Wraps Linux system calls so that a failure comes back as a SystemError with a call name, the
 * error number and, where one is at hand, a path, instead of through errno. Calls that a signal
 * can interrupt mostly go through retrying, and those that only succeed or fail through done_or.
 * New descriptors are handed out in a UniqueFd, which owns them. spawn starts a child with the
 * signal setup of CleanSignals, and wait_pid later collects that child's status.
 */
#include "system/plain_system_calls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace ondrel::sys::plain {
namespace {

// Runs call until it is not interrupted; call returns -1 with errno on failure.
template <typename Call>
auto retrying(Call call) {
  // errno means something only after a failed call, so the loop looks at it only when the result
  // is negative.
  auto result = call();
  while (result < 0 && errno == EINTR) {
    result = call();
  }
  return result;
}

// Anything but 0 counts as failure with errno as its reason, so no other call may come between the
// system call and this one.
Done done_or(std::string_view call, int result, const char* path = nullptr) {
  if (result == 0) {
    return {};
  }
  return Unexpected(SystemError(call, errno, path != nullptr ? std::string(path) : std::string()));
}

}  // namespace

Result<UniqueFd> open_at(int directory, const char* path, int flags, mode_t mode) {
  // O_CLOEXEC is added whatever the caller passes, so a program started later doesn't inherit the
  // descriptor. mode matters only when the call creates a file, and the umask still takes bits
  // from it.
  const int fd = retrying([&] { return ::openat(directory, path, flags | O_CLOEXEC, mode); });
  if (fd < 0) {
    return Unexpected(SystemError("openat", errno, path));
  }
  return UniqueFd(fd);
}

Result<struct stat> stat(const char* path) {
  struct stat status {};
  if (::stat(path, &status) != 0) {
    return Unexpected(SystemError("stat", errno, path));
  }
  return status;
}

// The error has no path, as only the descriptor is known; a caller that knows the path adds it, as
// open_lock_file does.
Result<struct stat> fstat(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return Unexpected(SystemError("fstat", errno));
  }
  return status;
}

// With AT_SYMLINK_NOFOLLOW in flags a link at name is described itself, otherwise the file that it
// leads to.
Result<struct stat> fstat_at(int directory, const char* name, int flags) {
  struct stat status {};
  if (::fstatat(directory, name, &status, flags) != 0) {
    return Unexpected(SystemError("fstatat", errno, name));
  }
  return status;
}

Done mkdir_at(int directory, const char* name, mode_t mode) {
  return done_or("mkdirat", ::mkdirat(directory, name, mode), name);
}

// flags must hold AT_REMOVEDIR to remove a directory, which has to be empty.
Done unlink_at(int directory, const char* name, int flags) {
  return done_or("unlinkat", ::unlinkat(directory, name, flags), name);
}

Done rename_at(int from_directory, const char* from, int to_directory, const char* to) {
  return done_or("renameat", retrying([&] { return ::renameat(from_directory, from, to_directory, to); }), from);
}

// The error names the link, not target, which is stored as text and need not exist.
Done symlink_at(const char* target, int directory, const char* name) {
  return done_or("symlinkat", ::symlinkat(target, directory, name), name);
}

Result<std::string> read_link_at(int directory, const char* name, std::size_t max_size) {
  // readlinkat adds no NUL and cuts a long target without an error. With max_size 8, a target of 5
  // bytes shrinks the string to 5, while one of 12 gives its first 8, so a full-length result may
  // be cut.
  std::string target(max_size, '\0');
  const ssize_t length = ::readlinkat(directory, name, target.data(), target.size());
  if (length < 0) {
    return Unexpected(SystemError("readlinkat", errno, name));
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

Done chmod(const char* path, mode_t mode) {
  return done_or("chmod", retrying([&] { return ::chmod(path, mode); }), path);
}

Done fchmod(int fd, mode_t mode) {
  return done_or("fchmod", retrying([&] { return ::fchmod(fd, mode); }));
}

Done fchown(int fd, uid_t owner, gid_t group) {
  return done_or("fchown", retrying([&] { return ::fchown(fd, owner, group); }));
}

Done fsync(int fd) {
  return done_or("fsync", retrying([&] { return ::fsync(fd); }));
}

// The buffer receives whole directory entries of varying length, count bytes together; 0 means the
// end of the directory.
Result<std::size_t> read_directory(int fd, char* buffer, std::size_t size) {
  const ssize_t count = retrying([&] { return ::getdents64(fd, buffer, size); });
  if (count < 0) {
    return Unexpected(SystemError("getdents64", errno));
  }
  return static_cast<std::size_t>(count);
}

Result<std::size_t> read(int fd, char* buffer, std::size_t size) {
  const ssize_t count = retrying([&] { return ::read(fd, buffer, size); });
  if (count < 0) {
    return Unexpected(SystemError("read", errno));
  }
  return static_cast<std::size_t>(count);
}

Done write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A write may take only part: of 10 bytes it may take 4, and the next round offers the other
    // 6. Empty data makes no call at all.
    const ssize_t written = retrying([&] { return ::write(fd, data.data(), data.size()); });
    if (written < 0) {
      return Unexpected(SystemError("write", errno));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<Pipe> pipe2(int flags) {
  int fds[2] = {-1, -1};  // NOLINT(modernize-avoid-c-arrays): the call's own shape
  // Unlike open_at, this adds no flag of its own, so the caller must pass O_CLOEXEC to keep the
  // ends from children.
  if (::pipe2(fds, flags) != 0) {
    return Unexpected(SystemError("pipe2", errno));
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Result<UniqueFd> connect_unix(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  // A path as long as sun_path is refused too, since the zeroed byte after the copied path has to
  // stay as its terminator.
  if (length >= sizeof(address.sun_path)) {
    return Unexpected(SystemError("connect", ENAMETOOLONG, path));
  }
  std::memcpy(address.sun_path, path, length);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return Unexpected(SystemError("socket", errno, path));
  }
  UniqueFd socket(fd);
  // Not retried: an interrupted connect goes on by itself, and on a Unix
  // socket it is done or refused at once.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the call's own shape
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINTR) {
    return Unexpected(SystemError("connect", errno, path));
  }
  return socket;
}

Result<int> poll(pollfd* fds, nfds_t count, int timeout) {
  const int ready = retrying([&] { return ::poll(fds, count, timeout); });
  if (ready < 0) {
    return Unexpected(SystemError("poll", errno));
  }
  return ready;
}

namespace {

// Spawn attributes that give every child the default action for every
// signal and an empty signal mask, whatever this process inherited: a shell
// started with SIGPIPE or SIGINT ignored, or with signals blocked, would
// otherwise pass that on to every command it runs.
class CleanSignals {
 public:
  CleanSignals() {
    // These functions return their error number and leave errno alone, so it is kept in error_ for
    // spawn to check.
    error_ = ::posix_spawnattr_init(&attributes_);
    if (error_ != 0) {
      return;
    }
    // From here on the destructor has to release the attributes, even if a later step fails.
    initialised_ = true;
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    error_ = ::posix_spawnattr_setsigdefault(&attributes_, &all);
    if (error_ == 0) {
      error_ = ::posix_spawnattr_setsigmask(&attributes_, &none);
    }
    if (error_ == 0) {
      // Without these flags posix_spawnp would ignore both signal sets given above.
      error_ = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
  }
  CleanSignals(const CleanSignals&) = delete;
  CleanSignals& operator=(const CleanSignals&) = delete;
  ~CleanSignals() {
    if (initialised_) {
      ::posix_spawnattr_destroy(&attributes_);
    }
  }

  [[nodiscard]] int error() const { return error_; }
  [[nodiscard]] const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  int error_ = 0;
  bool initialised_ = false;
};

}  // namespace

// AT_EACCESS asks for the effective user and group, which later writes are judged by, instead of
// the real ones.
Done may_write_into(int directory) { return done_or("faccessat", ::faccessat(directory, ".", W_OK, AT_EACCESS)); }

Result<bool> try_lock_exclusive(int fd) {
  if (retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
    return true;
  }
  // Another holder is an ordinary answer and no error, which lets take_exclusive_lock pause and
  // try again.
  if (errno == EWOULDBLOCK) {
    return false;
  }
  return Unexpected(SystemError("flock", errno));
}

Result<pid_t> spawn(const char* file, const posix_spawn_file_actions_t* actions, char* const* argv) {
  const CleanSignals attributes;
  if (attributes.error() != 0) {
    return Unexpected(SystemError("posix_spawnattr", attributes.error()));
  }
  pid_t pid = -1;
  // The error number is the return value here too, and file is looked up in PATH when it has no
  // slash.
  if (const int error = ::posix_spawnp(&pid, file, actions, attributes.get(), argv, environ); error != 0) {
    return Unexpected(SystemError("posix_spawnp", error, file));
  }
  return pid;
}

Done yield_processor() { return done_or("sched_yield", ::sched_yield()); }

// If SIGCHLD were inherited as ignored, the kernel would discard children's statuses and wait_pid
// would fail with ECHILD.
Done use_default_child_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  ::sigemptyset(&action.sa_mask);
  return done_or("sigaction", ::sigaction(SIGCHLD, &action, nullptr));
}

Done raise_stack_limit(rlim_t least) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0) {
    return Unexpected(SystemError("getrlimit", errno));
  }
  // A limit that is high enough is left alone, so this never lowers one.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= least) {
    return {};
  }
  limit.rlim_cur = least;
  // The soft limit may not exceed the hard one. For least 8 MiB, limits of 4 and 6 MiB both become
  // 8, and raising the hard one takes privilege.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < least) {
    limit.rlim_max = least;
  }
  return done_or("setrlimit", ::setrlimit(RLIMIT_STACK, &limit));
}

Result<unsigned> terminal_columns(int fd) {
  winsize size{};
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the call's own shape
  if (::ioctl(fd, TIOCGWINSZ, &size) < 0) {
    return Unexpected(SystemError("ioctl", errno));
  }
  // This can be 0 when the terminal has no size set.
  return static_cast<unsigned>(size.ws_col);
}

// The status is the raw one, to be read with WIFEXITED and its kin: an exit with 1 gives 256 on
// Linux. Success also reaps the child, so its pid must not be waited for again.
Result<int> wait_pid(pid_t pid) {
  int status = 0;
  if (retrying([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    return Unexpected(SystemError("waitpid", errno));
  }
  return status;
}

}  // namespace ondrel::sys::plain
