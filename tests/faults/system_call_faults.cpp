#include "system_call_faults.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "system/plain_system_calls.hpp"
#include "system/system_calls.hpp"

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

// What the plan matches a call by (its subject and, for open_at, its
// flags), and how the plain wrapper names its failure.
struct Facts {
  std::string subject;
  std::string_view failed_call;
  const char* path = nullptr;
  int flags = 0;
};

template <Call>
struct Of {};

Facts facts_of(Of<Call::open_at> /*call*/, int directory, const char* path, int flags, mode_t /*mode*/) {
  return {path_at(directory, path), "openat", path, flags};
}
Facts facts_of(Of<Call::stat> /*call*/, const char* path) { return {path, "stat", path}; }
Facts facts_of(Of<Call::fstat> /*call*/, int fd) { return {path_of(fd), "fstat"}; }
Facts facts_of(Of<Call::fstat_at> /*call*/, int directory, const char* name, int /*flags*/) {
  return {path_at(directory, name), "fstatat", name};
}
Facts facts_of(Of<Call::mkdir_at> /*call*/, int directory, const char* name, mode_t /*mode*/) {
  return {path_at(directory, name), "mkdirat", name};
}
Facts facts_of(Of<Call::unlink_at> /*call*/, int directory, const char* name, int /*flags*/) {
  return {path_at(directory, name), "unlinkat", name};
}
// A rename works on what it moves.
Facts facts_of(Of<Call::rename_at> /*call*/, int from_directory, const char* from, int /*to_directory*/,
               const char* /*to*/) {
  return {path_at(from_directory, from), "renameat", from};
}
Facts facts_of(Of<Call::symlink_at> /*call*/, const char* /*target*/, int directory, const char* name) {
  return {path_at(directory, name), "symlinkat", name};
}
Facts facts_of(Of<Call::read_link_at> /*call*/, int directory, const char* name, std::size_t /*max_size*/) {
  return {path_at(directory, name), "readlinkat", name};
}
Facts facts_of(Of<Call::chmod> /*call*/, const char* path, mode_t /*mode*/) { return {path, "chmod", path}; }
Facts facts_of(Of<Call::may_write_into> /*call*/, int directory) { return {path_of(directory), "faccessat"}; }
Facts facts_of(Of<Call::fchmod> /*call*/, int fd, mode_t /*mode*/) { return {path_of(fd), "fchmod"}; }
Facts facts_of(Of<Call::fchown> /*call*/, int fd, uid_t /*owner*/, gid_t /*group*/) { return {path_of(fd), "fchown"}; }
Facts facts_of(Of<Call::fsync> /*call*/, int fd) { return {path_of(fd), "fsync"}; }
Facts facts_of(Of<Call::try_lock_exclusive> /*call*/, int fd) { return {path_of(fd), "flock"}; }
Facts facts_of(Of<Call::read_directory> /*call*/, int fd, char* /*buffer*/, std::size_t /*size*/) {
  return {path_of(fd), "getdents64"};
}
Facts facts_of(Of<Call::read> /*call*/, int fd, char* /*buffer*/, std::size_t /*size*/) {
  return {path_of(fd), "read"};
}
Facts facts_of(Of<Call::write_all> /*call*/, int fd, std::string_view /*data*/) { return {path_of(fd), "write"}; }
Facts facts_of(Of<Call::pipe2> /*call*/, int /*flags*/) { return {"", "pipe2"}; }
Facts facts_of(Of<Call::connect_unix> /*call*/, const char* path) { return {path, "connect", path}; }
Facts facts_of(Of<Call::poll> /*call*/, pollfd* /*fds*/, nfds_t /*count*/, int /*timeout*/) { return {"", "poll"}; }
Facts facts_of(Of<Call::spawn> /*call*/, const char* file, const posix_spawn_file_actions_t* /*actions*/,
               char* const* argv) {
  return {program_of(file, argv), "posix_spawnp", file};
}
Facts facts_of(Of<Call::wait_pid> /*call*/, pid_t pid) {
  const std::scoped_lock locked(plan_lock());
  return {plan().programs[pid], "waitpid"};
}
Facts facts_of(Of<Call::yield_processor> /*call*/) { return {"", "sched_yield"}; }
Facts facts_of(Of<Call::use_default_child_signal> /*call*/) { return {"", "sigaction"}; }
Facts facts_of(Of<Call::raise_stack_limit> /*call*/, rlim_t /*least*/) { return {"", "setrlimit"}; }
Facts facts_of(Of<Call::terminal_columns> /*call*/, int fd) { return {path_of(fd), "ioctl"}; }

// The stand-in for one wrapper: the plan is asked about the call's subject,
// and whatever it lets through goes to the plain wrapper, as in the tool.
template <Call call, typename Plain, typename... Arguments>
auto stand_in(Plain plain, Arguments... arguments) -> decltype(plain(arguments...)) {
  const Facts facts = facts_of(Of<call>{}, arguments...);
  if (const std::optional<int> error = planned(call, facts.subject, facts.flags)) {
    if constexpr (call == Call::wait_pid) {
      // A wait fails with ECHILD when the child is gone, taken by someone
      // else: so a failed wait still reaps the child first, and a later
      // child never runs beside it.
      (void)plain(arguments...);
    }
    return failure(facts.failed_call, *error, facts.path);
  }
  auto result = plain(arguments...);
  if constexpr (call == Call::spawn) {
    if (result.has_value()) {
      const std::scoped_lock locked(plan_lock());
      plan().programs[result.value()] = facts.subject;
    }
  }
  return result;
}

}  // namespace

std::string_view name_of(Call call) {
  switch (call) {
#define ONDREL_SYSTEM_CALL(result, name, ...) \
  case Call::name:                            \
    return #name;
#include "system/system_call_list.def"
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

#define ONDREL_SYSTEM_CALL(result, name, parameters, ...)                                             \
  result name parameters {                                                                            \
    return test::faults::stand_in<test::faults::Call::name>(&plain::name __VA_OPT__(, ) __VA_ARGS__); \
  }
#include "system/system_call_list.def"

}  // namespace ondrel::sys
