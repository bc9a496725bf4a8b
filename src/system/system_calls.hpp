#pragma once

#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "errors/expected.hpp"
#include "errors/system_error.hpp"
#include "system/unique_fd.hpp"

// One thin wrapper per system call that the tool makes. Each gives its
// result or a SystemError that names the call (and the path it was given,
// where it has one); none logs. Calls that the kernel may interrupt before
// they did anything are retried after EINTR; descriptors are opened
// close-on-exec.
namespace ondrel::sys {

template <typename T>
using Result = Expected<T, SystemError>;
using Done = Expected<void, SystemError>;

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

[[nodiscard]] Result<UniqueFd> open_at(int directory, const char* path, int flags, mode_t mode = 0);
[[nodiscard]] Result<struct stat> stat(const char* path);
[[nodiscard]] Result<struct stat> fstat(int fd);
[[nodiscard]] Result<struct stat> fstat_at(int directory, const char* name, int flags);
[[nodiscard]] Done mkdir_at(int directory, const char* name, mode_t mode);
[[nodiscard]] Done unlink_at(int directory, const char* name, int flags);
[[nodiscard]] Done rename_at(int from_directory, const char* from, int to_directory, const char* to);
[[nodiscard]] Done symlink_at(const char* target, int directory, const char* name);
// The target of the link name in directory, at most max_size bytes of it
// (a longer target comes back cut to max_size).
[[nodiscard]] Result<std::string> read_link_at(int directory, const char* name, std::size_t max_size);
[[nodiscard]] Done chmod(const char* path, mode_t mode);
// Whether this process may write into directory (its effective ids): a
// read-only mount, an immutable directory and missing rights give their
// error.
[[nodiscard]] Done may_write_into(int directory);
[[nodiscard]] Done fchmod(int fd, mode_t mode);
[[nodiscard]] Done fchown(int fd, uid_t owner, gid_t group);
[[nodiscard]] Done fsync(int fd);
// Whether an exclusive flock on fd was taken now; false when another
// holder has it.
[[nodiscard]] Result<bool> try_lock_exclusive(int fd);

// The records (struct dirent64) of the directory's next entries, at most
// size bytes of them; 0 at the end of the listing.
[[nodiscard]] Result<std::size_t> read_directory(int fd, char* buffer, std::size_t size);
// At most size bytes; 0 at the end of the file.
[[nodiscard]] Result<std::size_t> read(int fd, char* buffer, std::size_t size);
// All of data, continuing after short writes.
[[nodiscard]] Done write_all(int fd, std::string_view data);

[[nodiscard]] Result<Pipe> pipe2(int flags);
// A stream socket connected to the Unix socket at path, without waiting: a
// listener whose queue is full gives EAGAIN.
[[nodiscard]] Result<UniqueFd> connect_unix(const char* path);
// The number of descriptors with events.
[[nodiscard]] Result<int> poll(pollfd* fds, nfds_t count, int timeout);
// Starts file (found through PATH) with argv; the child's pid.
[[nodiscard]] Result<pid_t> spawn(const char* file, const posix_spawn_file_actions_t* actions, char* const* argv);
// The child's wait status.
[[nodiscard]] Result<int> wait_pid(pid_t pid);
// Starts a thread that runs start(argument) with every signal blocked, so
// that signals keep going to the threads that were there before it.
[[nodiscard]] Result<pthread_t> start_thread(void* (*start)(void*), void* argument);
// Gives SIGCHLD its default action: a process started with it ignored would
// have its children reaped by the kernel, and no wait would see them end.
[[nodiscard]] Done use_default_child_signal();
// Raises the stack limit to least where it is lower (the hard limit too,
// which needs root's rights); a limit of at least least stays as it is.
[[nodiscard]] Done raise_stack_limit(rlim_t least);

// The effective user of this process (geteuid, which cannot fail).
[[nodiscard]] uid_t effective_user();
// How many columns wide the terminal at fd is (TIOCGWINSZ); ENOTTY when fd
// is no terminal.
[[nodiscard]] Result<unsigned> terminal_columns(int fd);

}  // namespace ondrel::sys
