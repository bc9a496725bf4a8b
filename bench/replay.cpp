// The floor of a run: starts the command lines that a run of ondrel started,
// recorded one per NUL-terminated field in FILE, each as `sh -c LINE` found
// through PATH, one after the other, waiting for each. It does nothing else:
// no pipes, no reading, the descriptors and environment as inherited.
//
// Usage: bench_replay FILE
// Exit status: 0 once every line has run (whatever the lines' own statuses),
// 1 when FILE cannot be read or a child cannot be started.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/child_process.hpp"
#include "bench_support.hpp"
#include "common/unique_fd.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using bench::read_file;

std::vector<std::string> split_fields(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t end = content.find('\0', at);
    lines.push_back(content.substr(at, end - at));
    at = end == std::string::npos ? content.size() : end + 1;
  }
  return lines;
}

bool run(std::string& line) {
  std::array<char*, 4> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), line.data(), nullptr};
  pid_t pid = -1;
  if (const int rc = ::posix_spawnp(&pid, "sh", nullptr, nullptr, argv.data(), environ); rc != 0) {
    std::fprintf(stderr, "bench_replay: cannot start sh: %s\n", std::strerror(rc));
    return false;
  }
  ondrel::ChildProcess child(pid);
  return child.wait().has_value();
}

}  // namespace

int main(int argc, char** argv) {
  std::string content;
  if (argc != 2 || !read_file(argv[1], content)) {
    std::fprintf(stderr, "usage: bench_replay FILE (a readable file of NUL-terminated command lines)\n");
    return 1;
  }
  for (std::string& line : split_fields(content)) {
    if (!run(line)) {
      return 1;
    }
  }
  return 0;
}
