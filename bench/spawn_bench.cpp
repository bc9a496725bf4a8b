// The cost of starting one child, `sh -c true`, and waiting for it: run_shell
// against the bare mechanisms it could be built on. The "guarded" variants
// keep what run_shell promises (the inherited environment, /dev/null as
// standard input, standard output and error in close-on-exec pipes that are
// drained, the child always waited for), so they do the same work.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include "system/child_process.hpp"
#include "system/shell.hpp"
#include "system/unique_fd.hpp"

// Each benchmark times one whole iteration: start the child, optionally set up and drain its
// pipes, then reap it. The four hand-written variants take their arguments from sh_true_argv and
// end in wait_for, which marks the run as failed unless the child exits with status 0. The guarded
// ones also follow a strict order: spawn, close the parent's write ends, drain, wait.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using bench::make_pipe;
using bench::Pipe;

using ondrel::ChildProcess;
using ondrel::UniqueFd;

// The command is static because the returned array only points into it, and execvp and
// posix_spawnp take non-const char pointers.
std::array<char*, 4> sh_true_argv() {
  static std::string command = "true";
  return {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
}

// Reads both pipes to their ends.
void drain(int out_fd, int err_fd) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<char, 4096> buffer{};
  int open = 2;
  while (open > 0) {
    // A failed poll, such as one interrupted by a signal, leaves nothing to read, so it is tried
    // again.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      continue;
    }
    for (pollfd& p : fds) {
      // Testing for any event, not just POLLIN, matters because a pipe closed without data may
      // report only POLLHUP; the read then gives 0 and ends that stream.
      if (p.fd >= 0 && p.revents != 0 && ::read(p.fd, buffer.data(), buffer.size()) <= 0) {
        // poll ignores a negative descriptor and sets its revents to 0, so an ended stream is
        // neither read nor counted again.
        p.fd = -1;
        --open;
      }
    }
  }
}

void wait_for(pid_t pid, benchmark::State& state) {
  ChildProcess child(pid);
  const auto status = child.wait();
  if (!status.has_value() || status.value() != 0) {
    state.SkipWithError("sh -c true failed");
  }
}

void BM_run_shell(benchmark::State& state) {
  for (auto _ : state) {
    const ondrel::Expected<std::string, ondrel::Error> output = ondrel::run_shell("true");
    if (!output.has_value()) {
      state.SkipWithError("run_shell failed");
    }
  }
}

void BM_posix_spawnp_bare(benchmark::State& state) {
  std::array<char*, 4> argv = sh_true_argv();
  for (auto _ : state) {
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "sh", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("posix_spawnp failed");
      break;
    }
    wait_for(pid, state);
  }
}

void BM_posix_spawnp_guarded(benchmark::State& state) {
  std::array<char*, 4> argv = sh_true_argv();
  for (auto _ : state) {
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "sh", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      state.SkipWithError("posix_spawnp failed");
      break;
    }
    // While the parent holds a write end, the read end never reports end of file and drain would
    // block forever.
    out.write_end.reset();
    err.write_end.reset();
    // Draining comes before waiting, since a child blocked on a full pipe would never exit.
    drain(out.read_end.get(), err.read_end.get());
    wait_for(pid, state);
  }
}

void BM_fork_exec_bare(benchmark::State& state) {
  std::array<char*, 4> argv = sh_true_argv();
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execvp("sh", argv.data());
      ::_exit(127);
    }
    if (pid < 0) {
      state.SkipWithError("fork failed");
      break;
    }
    wait_for(pid, state);
  }
}

void BM_fork_exec_guarded(benchmark::State& state) {
  std::array<char*, 4> argv = sh_true_argv();
  for (auto _ : state) {
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_RDONLY);
      // Copies made by dup2 lack close-on-exec, so they survive the exec while the original pipe
      // descriptors close.
      if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(out.write_end.get(), STDOUT_FILENO) < 0 ||
          ::dup2(err.write_end.get(), STDERR_FILENO) < 0) {
        ::_exit(127);
      }
      // This descriptor was opened without close-on-exec, so sh would inherit it. A number of 0 to
      // 2 is a standard stream by now and must stay open.
      if (null_fd > STDERR_FILENO) {
        ::close(null_fd);
      }
      ::execvp("sh", argv.data());
      ::_exit(127);
    }
    if (pid < 0) {
      state.SkipWithError("fork failed");
      break;
    }
    out.write_end.reset();
    err.write_end.reset();
    drain(out.read_end.get(), err.read_end.get());
    wait_for(pid, state);
  }
}

}  // namespace

// Real time is measured because most of the work happens in the child, outside this process's CPU
// time.
BENCHMARK(BM_run_shell)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_posix_spawnp_bare)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_posix_spawnp_guarded)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fork_exec_bare)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fork_exec_guarded)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
