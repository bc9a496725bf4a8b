// ondrel-stage-file SOURCE DESTINATION: copies one of a package's files for
// ./try and ondrel-preview, which run as root on files that the package
// author made. SOURCE is looked at once, never through a symbolic link at
// its end, through a descriptor that opens no device and waits on no FIFO;
// only a regular file of at most 1 MiB is then read, from that very file,
// whatever happens to the path meanwhile. DESTINATION, which must not exist,
// is made 0644 when owner, group and others may all read SOURCE, and 0600
// (its maker's alone) otherwise, so that the copy shows nobody what SOURCE
// would not.
//
// Exit status: 0 copied; 3 SOURCE is a symbolic link; 4 it is no regular
// file; 5 it holds more than 1 MiB; 6 it cannot be read; 1 DESTINATION
// cannot be written; 2 a wrong call. Each failure but 3, 4 and 5 prints the
// reason on standard error.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <iostream>
#include <string>

#include "files/file_contents.hpp"
#include "files/looked_at_file.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace {

constexpr int status_written = 0;
constexpr int status_unwritable = 1;
constexpr int status_usage = 2;
constexpr int status_link = 3;
constexpr int status_not_regular = 4;
constexpr int status_too_large = 5;
constexpr int status_unreadable = 6;

// As large as ondrel's own copy of a unit may be.
constexpr std::size_t size_limit = std::size_t{1} << 20;

int unreadable(const ondrel::SystemError& error) {
  std::cerr << error.text() << '\n';
  return status_unreadable;
}

int unwritable(const ondrel::SystemError& error) {
  std::cerr << error.text() << '\n';
  return status_unwritable;
}

int stage(const std::string& source, const std::string& destination) {
  const ondrel::sys::Result<ondrel::LookedAtFile> file = ondrel::look_at(AT_FDCWD, source, ondrel::Links::not_followed);
  if (!file.has_value()) {
    return file.error().number() == ELOOP ? status_link : unreadable(file.error());
  }
  const struct stat& status = file.value().status();
  const mode_t type = status.st_mode & S_IFMT;
  if (type == S_IFLNK) {
    return status_link;
  }
  if (type != S_IFREG) {
    return status_not_regular;
  }
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > size_limit) {
    return status_too_large;
  }
  // The file may have grown since it was looked at: what counts is what is
  // read.
  const ondrel::sys::Result<std::string> content = ondrel::read_contents(file.value(), ondrel::ReadLimit{size_limit});
  if (!content.has_value()) {
    return content.error().number() == EFBIG ? status_too_large : unreadable(content.error());
  }

  // Owner, group and others alike may read the file, or the copy is its
  // maker's alone: a file that denies its own owner or group is no file for
  // everyone.
  constexpr mode_t everyone_reads = S_IRUSR | S_IRGRP | S_IROTH;
  const mode_t mode = (status.st_mode & everyone_reads) == everyone_reads ? 0644 : 0600;
  ondrel::sys::Result<ondrel::UniqueFd> output =
      ondrel::sys::open_at(AT_FDCWD, destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!output.has_value()) {
    return unwritable(output.error());
  }
  // The mode whatever the umask.
  if (const ondrel::sys::Done done = ondrel::sys::fchmod(output.value().get(), mode); !done.has_value()) {
    return unwritable(done.error());
  }
  if (const ondrel::sys::Done done = ondrel::sys::write_all(output.value().get(), content.value()); !done.has_value()) {
    return unwritable(done.error());
  }
  if (output.value().close() != 0) {
    return unwritable(ondrel::SystemError("close", errno, destination));
  }
  return status_written;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc != 3) {
      std::cerr << "usage: ondrel-stage-file SOURCE DESTINATION\n";
      return status_usage;
    }
    return stage(argv[1], argv[2]);
  } catch (...) {
    // Out of memory, in effect: nothing is staged.
    return status_unwritable;
  }
}
