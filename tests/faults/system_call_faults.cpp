#include "system_call_faults.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "system/system_calls.hpp"

// The plain wrappers, as ondrel::sys::real: what a call that the plan lets
// through runs, exactly as in the tool. They are this file's own and have
// no declaration elsewhere.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-declarations"
#define ONDREL_SYSTEM_CALLS_NAMESPACE sys::real
#include "system/system_calls.cpp"  // NOLINT(bugprone-suspicious-include)
#undef ONDREL_SYSTEM_CALLS_NAMESPACE
#pragma GCC diagnostic pop

namespace ondrel::test::faults {
namespace {

struct Armed {
  PlannedFault fault;
  int seen = 0;  // the calls so far that this fault applies to
};

struct Plan {
  std::vector<Armed> faults;
  std::size_t injected = 0;
  std::map<pid_t, std::string> programs;  // the program of each child started
};

Plan& plan() {
  static Plan current;
  return current;
}

// The tool searches on a second thread while a child runs: the plan is
// asked from both.
std::mutex& plan_lock() {
  static std::mutex lock;
  return lock;
}

// The path of what fd stands for; "pipe" for a pipe.
std::string path_of(int fd) {
  std::array<char, PATH_MAX> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0) {
    return {};
  }
  std::string path(target.data(), static_cast<std::size_t>(length));
  return path.starts_with("pipe:") ? "pipe" : path;
}

// The path that name in directory stands for. The tool reopens files that it
// looked at through /proc/self/fd: such a path is the file it names.
std::string path_at(int directory, const char* name) {
  std::string path = name;
  if (!path.starts_with('/') && directory != AT_FDCWD) {
    path = path_of(directory) + "/" + path;
  }
  if (path.starts_with("/proc/")) {
    std::array<char, PATH_MAX> target{};
    if (const ssize_t length = ::readlink(path.c_str(), target.data(), target.size()); length > 0) {
      return {target.data(), static_cast<std::size_t>(length)};
    }
  }
  return path;
}

// The program that `sh -c LINE` runs: LINE's first word.
std::string program_of(const char* file, char* const* argv) {
  if (argv[0] == nullptr || argv[1] == nullptr || std::string_view(argv[1]) != "-c" || argv[2] == nullptr) {
    return file;
  }
  const std::string_view line = argv[2];
  return std::string(line.substr(0, line.find(' ')));
}

// The error that the plan gives this call, if it fails it.
std::optional<int> planned(Call call, const std::string& subject, int flags = 0) {
  const std::scoped_lock locked(plan_lock());
  std::optional<int> error;
  for (Armed& armed : plan().faults) {
    const PlannedFault& fault = armed.fault;
    if (fault.call != call || (!fault.on.empty() && fault.on != subject) || (flags & fault.flags) != fault.flags) {
      continue;
    }
    ++armed.seen;
    if (!error && (armed.seen == fault.nth || (fault.later_too && armed.seen > fault.nth))) {
      error = fault.error;
    }
  }
  if (error) {
    ++plan().injected;
  }
  return error;
}

// The failure that the real wrapper gives for error, made without the call.
Unexpected<SystemError> failure(std::string_view call, int error, const char* path = nullptr) {
  return Unexpected(SystemError(call, error, path != nullptr ? std::string(path) : std::string()));
}

}  // namespace

std::string_view name_of(Call call) {
  switch (call) {
    case Call::open_at:
      return "open_at";
    case Call::stat:
      return "stat";
    case Call::fstat:
      return "fstat";
    case Call::fstat_at:
      return "fstat_at";
    case Call::mkdir_at:
      return "mkdir_at";
    case Call::unlink_at:
      return "unlink_at";
    case Call::rename_at:
      return "rename_at";
    case Call::symlink_at:
      return "symlink_at";
    case Call::read_link_at:
      return "read_link_at";
    case Call::chmod:
      return "chmod";
    case Call::may_write_into:
      return "may_write_into";
    case Call::fchmod:
      return "fchmod";
    case Call::fchown:
      return "fchown";
    case Call::fsync:
      return "fsync";
    case Call::try_lock_exclusive:
      return "try_lock_exclusive";
    case Call::read_directory:
      return "read_directory";
    case Call::read:
      return "read";
    case Call::write_all:
      return "write_all";
    case Call::pipe2:
      return "pipe2";
    case Call::connect_unix:
      return "connect_unix";
    case Call::poll:
      return "poll";
    case Call::spawn:
      return "spawn";
    case Call::wait_pid:
      return "wait_pid";
    case Call::start_thread:
      return "start_thread";
  }
  return "?";
}

void PrintTo(const PlannedFault& fault, std::ostream* os) {
  *os << name_of(fault.call) << (fault.on.empty() ? "" : " on " + fault.on) << " #" << fault.nth
      << (fault.later_too ? " and later" : "") << ": errno " << fault.error;
}

void set_fault_plan(std::vector<PlannedFault> faults) {
  const std::scoped_lock locked(plan_lock());
  plan().faults.clear();
  for (PlannedFault& fault : faults) {
    plan().faults.push_back(Armed{std::move(fault)});
  }
  plan().injected = 0;
}

std::size_t injected_faults() {
  const std::scoped_lock locked(plan_lock());
  return plan().injected;
}

}  // namespace ondrel::test::faults

namespace ondrel::sys {

using test::faults::Call;
using test::faults::failure;
using test::faults::path_at;
using test::faults::path_of;
using test::faults::planned;

Result<UniqueFd> open_at(int directory, const char* path, int flags, mode_t mode) {
  if (const std::optional<int> error = planned(Call::open_at, path_at(directory, path), flags)) {
    return failure("openat", *error, path);
  }
  return real::open_at(directory, path, flags, mode);
}

Result<struct stat> stat(const char* path) {
  if (const std::optional<int> error = planned(Call::stat, path)) {
    return failure("stat", *error, path);
  }
  return real::stat(path);
}

Result<struct stat> fstat(int fd) {
  if (const std::optional<int> error = planned(Call::fstat, path_of(fd))) {
    return failure("fstat", *error);
  }
  return real::fstat(fd);
}

Result<struct stat> fstat_at(int directory, const char* name, int flags) {
  if (const std::optional<int> error = planned(Call::fstat_at, path_at(directory, name))) {
    return failure("fstatat", *error, name);
  }
  return real::fstat_at(directory, name, flags);
}

Done mkdir_at(int directory, const char* name, mode_t mode) {
  if (const std::optional<int> error = planned(Call::mkdir_at, path_at(directory, name))) {
    return failure("mkdirat", *error, name);
  }
  return real::mkdir_at(directory, name, mode);
}

Done unlink_at(int directory, const char* name, int flags) {
  if (const std::optional<int> error = planned(Call::unlink_at, path_at(directory, name))) {
    return failure("unlinkat", *error, name);
  }
  return real::unlink_at(directory, name, flags);
}

// A rename works on what it moves.
Done rename_at(int from_directory, const char* from, int to_directory, const char* to) {
  if (const std::optional<int> error = planned(Call::rename_at, path_at(from_directory, from))) {
    return failure("renameat", *error, from);
  }
  return real::rename_at(from_directory, from, to_directory, to);
}

Done symlink_at(const char* target, int directory, const char* name) {
  if (const std::optional<int> error = planned(Call::symlink_at, path_at(directory, name))) {
    return failure("symlinkat", *error, name);
  }
  return real::symlink_at(target, directory, name);
}

Result<std::string> read_link_at(int directory, const char* name, std::size_t max_size) {
  if (const std::optional<int> error = planned(Call::read_link_at, path_at(directory, name))) {
    return failure("readlinkat", *error, name);
  }
  return real::read_link_at(directory, name, max_size);
}

Done chmod(const char* path, mode_t mode) {
  if (const std::optional<int> error = planned(Call::chmod, path)) {
    return failure("chmod", *error, path);
  }
  return real::chmod(path, mode);
}

Done may_write_into(int directory) {
  if (const std::optional<int> error = planned(Call::may_write_into, path_of(directory))) {
    return failure("faccessat", *error);
  }
  return real::may_write_into(directory);
}

Done fchmod(int fd, mode_t mode) {
  if (const std::optional<int> error = planned(Call::fchmod, path_of(fd))) {
    return failure("fchmod", *error);
  }
  return real::fchmod(fd, mode);
}

Done fsync(int fd) {
  if (const std::optional<int> error = planned(Call::fsync, path_of(fd))) {
    return failure("fsync", *error);
  }
  return real::fsync(fd);
}

Done fchown(int fd, uid_t owner, gid_t group) {
  if (const std::optional<int> error = planned(Call::fchown, path_of(fd))) {
    return failure("fchown", *error);
  }
  return real::fchown(fd, owner, group);
}

Result<bool> try_lock_exclusive(int fd) {
  if (const std::optional<int> error = planned(Call::try_lock_exclusive, path_of(fd))) {
    return failure("flock", *error);
  }
  return real::try_lock_exclusive(fd);
}

Result<std::size_t> read_directory(int fd, char* buffer, std::size_t size) {
  if (const std::optional<int> error = planned(Call::read_directory, path_of(fd))) {
    return failure("getdents64", *error);
  }
  return real::read_directory(fd, buffer, size);
}

Result<std::size_t> read(int fd, char* buffer, std::size_t size) {
  if (const std::optional<int> error = planned(Call::read, path_of(fd))) {
    return failure("read", *error);
  }
  return real::read(fd, buffer, size);
}

Done write_all(int fd, std::string_view data) {
  if (const std::optional<int> error = planned(Call::write_all, path_of(fd))) {
    return failure("write", *error);
  }
  return real::write_all(fd, data);
}

Result<UniqueFd> connect_unix(const char* path) {
  if (const std::optional<int> error = planned(Call::connect_unix, path)) {
    return failure("connect", *error, path);
  }
  return real::connect_unix(path);
}

Result<Pipe> pipe2(int flags) {
  if (const std::optional<int> error = planned(Call::pipe2, "")) {
    return failure("pipe2", *error);
  }
  return real::pipe2(flags);
}

Result<int> poll(pollfd* fds, nfds_t count, int timeout) {
  if (const std::optional<int> error = planned(Call::poll, "")) {
    return failure("poll", *error);
  }
  return real::poll(fds, count, timeout);
}

Result<pid_t> spawn(const char* file, const posix_spawn_file_actions_t* actions, char* const* argv) {
  const std::string program = test::faults::program_of(file, argv);
  if (const std::optional<int> error = planned(Call::spawn, program)) {
    return failure("posix_spawnp", *error, file);
  }
  Result<pid_t> pid = real::spawn(file, actions, argv);
  if (pid.has_value()) {
    const std::scoped_lock locked(test::faults::plan_lock());
    test::faults::plan().programs[pid.value()] = program;
  }
  return pid;
}

// A wait fails with ECHILD when the child is gone, taken by someone else:
// so a failed wait still reaps the child first, and a later child never
// runs beside it.
Result<int> wait_pid(pid_t pid) {
  const std::string program = [&] {
    const std::scoped_lock locked(test::faults::plan_lock());
    return test::faults::plan().programs[pid];
  }();
  if (const std::optional<int> error = planned(Call::wait_pid, program)) {
    (void)real::wait_pid(pid);
    return failure("waitpid", *error);
  }
  return real::wait_pid(pid);
}

Result<pthread_t> start_thread(void* (*start)(void*), void* argument) {
  if (const std::optional<int> error = planned(Call::start_thread, {})) {
    return failure("pthread_create", *error);
  }
  return real::start_thread(start, argument);
}

Done use_default_child_signal() { return real::use_default_child_signal(); }
Done raise_stack_limit(rlim_t least) { return real::raise_stack_limit(least); }

uid_t effective_user() { return real::effective_user(); }

Result<unsigned> terminal_columns(int fd) { return real::terminal_columns(fd); }

}  // namespace ondrel::sys
