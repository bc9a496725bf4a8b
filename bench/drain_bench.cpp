// Draining a loud child: 256 MiB written in turn to standard output and
// standard error, read by run_shell, against minimal readers of the same
// pipes (poll, then read). The child is the same `sh -c` command line for
// all of them, started the same way. run_shell keeps at most
// kept_output_limit of each stream and drops the rest, so the reader that
// does the same work keeps as much and no more.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include "system/child_process.hpp"
#include "system/shell.hpp"
#include "system/unique_fd.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using bench::make_pipe;
using bench::Pipe;

using ondrel::UniqueFd;

constexpr std::size_t total_mib = 256;
constexpr std::size_t total_bytes = total_mib << 20U;

std::string writer_command(std::size_t chunk_kib) {
  return std::string(BENCH_WRITER) + " " + std::to_string(total_mib) + " " + std::to_string(chunk_kib);
}

// What a reader does with the bytes of one read: drop them, or keep them up
// to run_shell's limit for each stream and drop what comes beyond.
enum class Keep { nothing, up_to_limit };

// Starts the writer with both pipes, as run_shell does, and reads until both
// end. Returns the number of bytes read.
std::size_t minimal_read(const std::string& command, Keep keep) {
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);
  std::string line = command;
  std::array<char*, 4> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), line.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "sh", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return 0;
  }
  ondrel::ChildProcess child(pid);
  out.write_end.reset();
  err.write_end.reset();

  constexpr std::size_t chunk = 64 * 1024;
  std::vector<char> scratch(chunk);
  std::array<std::string, 2> kept;
  std::array<pollfd, 2> fds{pollfd{out.read_end.get(), POLLIN, 0}, pollfd{err.read_end.get(), POLLIN, 0}};
  std::size_t total = 0;
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t count = ::read(fds[i].fd, scratch.data(), chunk);
      if (count <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      total += static_cast<std::size_t>(count);
      if (keep == Keep::up_to_limit) {
        const std::size_t room = ondrel::kept_output_limit - kept[i].size();
        kept[i].append(scratch.data(), std::min(room, static_cast<std::size_t>(count)));
      }
    }
  }
  benchmark::DoNotOptimize(kept);
  (void)child.wait();
  return total;
}

// Minor page faults of this process so far: keeping what a child writes
// means fresh memory, and on this kind of machine its faults are what a
// reader that keeps everything mostly waits for.
long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void report(benchmark::State& state, bool complete, long faults_before) {
  if (!complete) {
    state.SkipWithError("the child's output did not arrive whole");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total_bytes));
  state.counters["minor_faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults_before),
                                                      benchmark::Counter::kAvgIterations);
}

void BM_run_shell(benchmark::State& state) {
  const std::string command = writer_command(static_cast<std::size_t>(state.range(0)));
  bool complete = true;
  const long faults_before = minor_faults();
  for (auto _ : state) {
    const ondrel::Expected<std::string, ondrel::Error> output = ondrel::run_shell(command);
    // run_shell keeps the first kept_output_limit bytes and drains the rest.
    complete = complete && output.has_value() &&
               output.value().size() == std::min(total_bytes / 2, ondrel::kept_output_limit);
  }
  report(state, complete, faults_before);
}

void BM_minimal_reader_keeping(benchmark::State& state) {
  const std::string command = writer_command(static_cast<std::size_t>(state.range(0)));
  bool complete = true;
  const long faults_before = minor_faults();
  for (auto _ : state) {
    complete = complete && minimal_read(command, Keep::up_to_limit) == total_bytes;
  }
  report(state, complete, faults_before);
}

void BM_minimal_reader_discarding(benchmark::State& state) {
  const std::string command = writer_command(static_cast<std::size_t>(state.range(0)));
  bool complete = true;
  const long faults_before = minor_faults();
  for (auto _ : state) {
    complete = complete && minimal_read(command, Keep::nothing) == total_bytes;
  }
  report(state, complete, faults_before);
}

}  // namespace

// The argument is the writer's piece size in KiB: as large as a pipe's
// buffer, and smaller pieces as a chatty child writes them.
BENCHMARK(BM_run_shell)->Arg(64)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_minimal_reader_keeping)->Arg(64)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_minimal_reader_discarding)->Arg(64)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
