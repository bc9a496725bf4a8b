#include "system/exclusive_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "system/system_calls.hpp"

namespace ondrel {
namespace {

using Clock = std::chrono::steady_clock;

// Short at first, as most holders finish within a few milliseconds, and
// never long enough to waste much of the wait after the holder ends.
constexpr std::chrono::milliseconds first_pause{2};
constexpr std::chrono::milliseconds longest_pause{50};

Error lock_failed(const std::string& path, const SystemError& error) {
  return Error("Failed to lock " + path + ": " + error.text(), error);
}

// The lock file is root's and 0600 whatever stood there before: a file of
// mode 0666 left at the path would let any user open it and hold the lock.
// Ownership and mode are set through the descriptor, on the file that was
// opened; a file with another link is refused, as changing it would change
// a file of that other name too.
Expected<UniqueFd, Error> open_lock_file(const std::string& path) {
  sys::Result<UniqueFd> fd =
      sys::open_at(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (!fd.has_value()) {
    return Unexpected(lock_failed(path, fd.error()));
  }
  const sys::Result<struct stat> status = sys::fstat(fd.value().get());
  if (!status.has_value()) {
    return Unexpected(lock_failed(path, SystemError(status.error().call(), status.error().number(), path)));
  }
  if (!S_ISREG(status.value().st_mode)) {
    return Unexpected(Error("Failed to lock " + path + ": it is no regular file", SystemError("open", EINVAL, path)));
  }
  if (status.value().st_nlink != 1) {
    return Unexpected(Error("Failed to lock " + path + ": it has " + std::to_string(status.value().st_nlink) +
                                " links, so it is no lock file of ondrel's",
                            SystemError("open", EMLINK, path)));
  }
  sys::Done made_roots = sys::fchown(fd.value().get(), 0, 0);
  if (made_roots.has_value()) {
    made_roots = sys::fchmod(fd.value().get(), S_IRUSR | S_IWUSR);
  }
  if (!made_roots.has_value()) {
    return Unexpected(lock_failed(path, SystemError(made_roots.error().call(), made_roots.error().number(), path)));
  }
  return std::move(fd).value();
}

}  // namespace

Expected<UniqueFd, Error> take_exclusive_lock(const std::string& path, std::chrono::milliseconds patience) {
  Expected<UniqueFd, Error> fd = open_lock_file(path);
  if (!fd.has_value()) {
    return Unexpected(std::move(fd).error());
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
