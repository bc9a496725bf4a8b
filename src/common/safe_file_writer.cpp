#include "common/safe_file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/file_io.hpp"
#include "common/fs.hpp"
#include "common/path.hpp"
#include "common/syslog.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

namespace ondrel {
namespace {

// The bus daemon watches its policy directory and would read a temporary
// file written there, so those go to the top directory of the same file
// system (/etc) and are renamed in.
constexpr std::string_view watched_policy_directory = "/etc/dbus-1/system.d";

// Created private and opened up only once complete: a descriptor opened
// while the file was writable by others would stay writable after the
// rename.
constexpr mode_t temporary_file_mode = 0600;
constexpr mode_t artefact_mode = 0644;

using ErrorText = std::optional<std::string>;

std::optional<std::string> canonical_path(const std::string& path, int& error) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    error = errno;
    return std::nullopt;
  }
  return to_utf8_lossy(resolved.get());
}

std::string temporary_directory_for(const std::string& canonical_parent) {
  if (canonical_parent.find(watched_policy_directory) == std::string::npos) {
    return canonical_parent;
  }
  const std::size_t start = canonical_parent.find_first_not_of('/');
  const std::size_t end = canonical_parent.find('/', start);
  return "/" + canonical_parent.substr(start, end - start);
}

// Writes, flushes and opens up the temporary file.
ErrorText write_temporary(const std::string& temporary, std::string_view contents) {
  UniqueFd fd;
  if (const int error = open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC, temporary_file_mode, fd); error != 0) {
    return os_error_text(error);
  }
  if (const int error = write_all(fd.get(), contents); error != 0) {
    return os_error_text(error);
  }
  if (const int error = sync_fd(fd.get()); error != 0) {
    return os_error_text(error);
  }
  if (!set_mode(temporary, artefact_mode)) {
    return "Failed to set permissions!";
  }
  return std::nullopt;
}

// Moves the temporary file over the target; on failure it is removed.
ErrorText rename_over(const std::string& temporary, const std::string& target) {
  const int error = rename_path(temporary, target);
  if (error == 0) {
    return std::nullopt;
  }
  if (::unlink(temporary.c_str()) != 0) {
    syslog_message(Priority::warning, "Warning: Failed to remove temporary file " + temporary +
                                          " after failed rename: " + os_error_text(errno));
  }
  return os_error_text(error);
}

// Flushes the directory, so that the rename itself survives a power cut. A
// failed flush is not an error: the file is in place.
ErrorText sync_directory(const std::string& directory) {
  UniqueFd fd;
  if (const int error = open_file(directory, O_RDONLY, 0, fd); error != 0) {
    return os_error_text(error);
  }
  (void)sync_fd(fd.get());
  return std::nullopt;
}

ErrorText write_through_temporary(const std::string& file_path, const std::string& parent,
                                  std::string_view contents) {
  if (file_path.find('\0') != std::string::npos) {
    return "File path contains null bytes";
  }
  struct stat status {};
  if (::stat(parent.c_str(), &status) != 0) {
    return "Parent directory '" + parent + "' was not found!";
  }
  const std::optional<std::string_view> name = file_name(file_path);
  if (!name) {
    return "Failed to get name from file_path";
  }
  int error = 0;
  const std::optional<std::string> canonical = canonical_path(parent, error);
  if (!canonical) {
    return "Failed to get abs_path of '" + parent + "': " + os_error_text(error);
  }
  const std::string directory = temporary_directory_for(*canonical);
  const std::string temporary = directory + "/" + to_utf8_lossy(*name) + ".ondrel";
  if (const std::optional<std::string_view> temporary_parent = parent_path(temporary)) {
    const std::string text(*temporary_parent);
    if (::stat(text.c_str(), &status) != 0 && !ensure_directory(text)) {
      return "Could not create directory: " + text;
    }
  }
  if (ErrorText failure = write_temporary(temporary, contents)) {
    return failure;
  }
  if (ErrorText failure = rename_over(temporary, file_path)) {
    return failure;
  }
  return sync_directory(parent);
}

// Flushes the target once more through its own path.
bool sync_target(const std::string& file_path) {
  UniqueFd fd;
  if (const int error = open_file(file_path, O_RDONLY, 0, fd); error != 0) {
    syslog_message(Priority::warning, "Failed to open " + file_path + " when syncing: " + os_error_text(error));
    return false;
  }
  if (const int error = sync_fd(fd.get()); error != 0) {
    syslog_message(Priority::warning, "Failed to sync " + file_path + ": " + os_error_text(error));
    return false;
  }
  return true;
}

// The copy's temporary file, written and flushed with the source's bits.
int copy_to_temporary(const std::string& source, const std::string& temporary) {
  UniqueFd from;
  // O_NONBLOCK so that a FIFO (or a device that waits) at the source's place
  // is refused below instead of blocking the open for ever; it has no effect
  // on the regular file that is copied.
  if (const int error = open_file(source, O_RDONLY | O_NONBLOCK, 0, from); error != 0) {
    return error;
  }
  struct stat status {};
  if (::fstat(from.get(), &status) != 0) {
    return errno;
  }
  if (!S_ISREG(status.st_mode)) {
    return EINVAL;
  }
  UniqueFd to;
  if (const int error = open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC, temporary_file_mode, to); error != 0) {
    return error;
  }
  if (const int error = copy_all(from.get(), to.get()); error != 0) {
    return error;
  }
  if (::fchmod(to.get(), status.st_mode & 07777U) != 0) {
    return errno;
  }
  return sync_fd(to.get());
}

}  // namespace

bool write_file_atomically(std::string_view file_path_view, std::string_view contents) {
  const std::string file_path(file_path_view);
  const std::optional<std::string_view> parent_view = parent_path(file_path);
  if (!parent_view || parent_view->empty()) {
    syslog_message(Priority::warning, "Failed to write " + file_path + ": Bad directory");
    return false;
  }
  const std::string parent(*parent_view);
  if (!path_exists(parent) && !ensure_directory(parent)) {
    return false;
  }
  if (ErrorText failure = write_through_temporary(file_path, parent, contents)) {
    syslog_message(Priority::warning, *failure);
    return false;
  }
  return sync_target(file_path);
}

bool copy_file_atomically(std::string_view source_view, std::string_view destination_view) {
  const std::string source(source_view);
  const std::string destination(destination_view);
  const std::string temporary = destination + ".ondrel";
  const std::optional<std::string_view> parent = parent_path(destination);
  if (!parent || parent->empty()) {
    return false;
  }
  if (copy_to_temporary(source, temporary) != 0 || rename_path(temporary, destination) != 0) {
    (void)::unlink(temporary.c_str());
    return false;
  }
  (void)sync_directory(std::string(*parent));
  return true;
}

}  // namespace ondrel
