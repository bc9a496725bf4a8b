#include "system/exclusive_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "system/system_calls.hpp"

namespace ondrel {
namespace {

using Clock = std::chrono::steady_clock;

// Short at first, as most holders finish within a few milliseconds, and
// never long enough to waste much of the wait after the holder ends.
constexpr std::chrono::milliseconds first_pause{2};
constexpr std::chrono::milliseconds longest_pause{50};

sys::Result<UniqueFd> open_lock_file(const std::string& path) {
  sys::Result<UniqueFd> fd =
      sys::open_at(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (!fd.has_value()) {
    return fd;
  }
  const sys::Result<struct stat> status = sys::fstat(fd.value().get());
  if (!status.has_value()) {
    return Unexpected(SystemError(status.error().call(), status.error().number(), path));
  }
  if (!S_ISREG(status.value().st_mode)) {
    return Unexpected(SystemError("open", EINVAL, path));
  }
  return fd;
}

Error lock_failed(const std::string& path, const SystemError& error) {
  return Error("Failed to lock " + path + ": " + error.text(), error);
}

}  // namespace

Expected<UniqueFd, Error> take_exclusive_lock(const std::string& path, std::chrono::milliseconds patience) {
  sys::Result<UniqueFd> fd = open_lock_file(path);
  if (!fd.has_value()) {
    return Unexpected(lock_failed(path, fd.error()));
  }
  const Clock::time_point deadline = Clock::now() + patience;
  std::chrono::milliseconds pause = first_pause;
  for (;;) {
    const sys::Result<bool> taken = sys::try_lock_exclusive(fd.value().get());
    if (!taken.has_value()) {
      return Unexpected(lock_failed(path, taken.error()));
    }
    if (taken.value()) {
      return std::move(fd).value();
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return Unexpected(Error(path + " was held by another holder for the whole wait"));
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, longest_pause);
  }
}

}  // namespace ondrel
