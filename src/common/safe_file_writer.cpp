#include "common/safe_file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/file_io.hpp"
#include "common/fs.hpp"
#include "common/path.hpp"
#include "common/real_directory.hpp"
#include "common/regular_file.hpp"
#include "common/syslog.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace ondrel {
namespace {

// Created private and opened up only once complete: a descriptor opened
// while the file was writable by others would stay writable after the
// rename.
constexpr mode_t temporary_file_mode = 0600;
constexpr mode_t artefact_mode = 0644;
// What of a copied file's mode survives: read bits and the owner's write
// bit, never a special or an execute bit.
constexpr mode_t copy_mode_mask = 0644;
// The most that a unit to copy may hold; units are a few hundred bytes.
constexpr off_t max_copy_size = off_t{1} << 20U;
constexpr std::string_view temporary_suffix = ".ondrel";

using ErrorText = std::optional<std::string>;

// A directory open for writing into, and its path for the log.
struct Directory {
  UniqueFd fd;
  std::string path;
};

// One replacement of a file by a temporary file and a rename.
struct Replacement {
  const Directory& target_directory;
  std::string name;
  const Directory& temporary_directory;
  std::string temporary_name;
  std::string_view contents;
  mode_t mode = artefact_mode;
  // The generated files log their mode step and their failures and keep a
  // temporary file whose writing failed; the copy logs nothing and removes
  // it.
  bool logged = true;

  [[nodiscard]] std::string temporary_path() const { return temporary_directory.path + "/" + temporary_name; }
};

ErrorText open_directory(const std::string& path, Directory& directory) {
  if (const int error = open_real_directory(path, directory.fd); error != 0) {
    return os_error_text(error);
  }
  directory.path = path;
  return std::nullopt;
}

// Creates the temporary file afresh: whatever stands at its name is removed
// first and never followed.
int create_temporary(const Replacement& r, UniqueFd& fd) {
  const int directory = r.temporary_directory.fd.get();
  (void)::unlinkat(directory, r.temporary_name.c_str(), 0);  // a failure shows in the open
  int result = -1;
  do {
    result = ::openat(directory, r.temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      temporary_file_mode);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    return errno;
  }
  fd.reset(result);
  return 0;
}

ErrorText give_final_mode(const Replacement& r, int fd) {
  if (r.logged) {
    return set_mode_of(fd, r.temporary_path(), r.mode) ? ErrorText() : ErrorText("Failed to set permissions!");
  }
  const int error = change_mode(fd, r.mode);
  return error == 0 ? ErrorText() : os_error_text(error);
}

// Writes, flushes and opens up the temporary file.
ErrorText fill_temporary(const Replacement& r) {
  UniqueFd fd;
  if (const int error = create_temporary(r, fd); error != 0) {
    return os_error_text(error);
  }
  if (const int error = write_all(fd.get(), r.contents); error != 0) {
    return os_error_text(error);
  }
  if (const int error = sync_fd(fd.get()); error != 0) {
    return os_error_text(error);
  }
  return give_final_mode(r, fd.get());
}

// Moves the temporary file over the target; on failure it is removed.
ErrorText rename_over(const Replacement& r) {
  int rc = 0;
  do {
    rc = ::renameat(r.temporary_directory.fd.get(), r.temporary_name.c_str(), r.target_directory.fd.get(),
                    r.name.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    return std::nullopt;
  }
  const int error = errno;
  if (::unlinkat(r.temporary_directory.fd.get(), r.temporary_name.c_str(), 0) != 0 && r.logged) {
    syslog_message(Priority::warning, "Warning: Failed to remove temporary file " + r.temporary_path() +
                                          " after failed rename: " + os_error_text(errno));
  }
  return os_error_text(error);
}

// The one replace operation of the generated files and the copy. The
// directory is flushed afterwards, so that the rename itself survives a
// power cut; a failed flush is no error, as the file is in place.
ErrorText replace_file(const Replacement& r) {
  if (ErrorText failure = fill_temporary(r)) {
    if (!r.logged) {
      (void)::unlinkat(r.temporary_directory.fd.get(), r.temporary_name.c_str(), 0);
    }
    return failure;
  }
  if (ErrorText failure = rename_over(r)) {
    return failure;
  }
  (void)sync_fd(r.target_directory.fd.get());
  return std::nullopt;
}

// Flushes the target once more, opened afresh in its directory.
bool sync_target(const Directory& directory, const std::string& name, const std::string& file_path) {
  int result = -1;
  do {
    result = ::openat(directory.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    syslog_message(Priority::warning, "Failed to open " + file_path + " when syncing: " + os_error_text(errno));
    return false;
  }
  const UniqueFd fd(result);
  if (const int error = sync_fd(fd.get()); error != 0) {
    syslog_message(Priority::warning, "Failed to sync " + file_path + ": " + os_error_text(error));
    return false;
  }
  return true;
}

// The directory of the temporary file, when the caller chose one: created
// when missing, and a real directory.
ErrorText open_temporary_directory(const std::string& path, Directory& directory) {
  if (!path_exists(path) && !ensure_directory(path)) {
    return "Could not create directory: " + path;
  }
  return open_directory(path, directory);
}

// Steps of write_file_atomically after the parent exists. Returns the error
// text to log; once the target is in place, synced tells whether its final
// flush succeeded (a failure there is logged by sync_target).
ErrorText write_through_temporary(const std::string& file_path, const std::string& parent,
                                  const std::string& temporary_directory, std::string_view contents, bool& synced) {
  if (file_path.find('\0') != std::string::npos) {
    return "File path contains null bytes";
  }
  Directory target;
  if (const int error = open_real_directory(parent, target.fd); error != 0) {
    return error == ENOENT ? "Parent directory '" + parent + "' was not found!" : os_error_text(error);
  }
  target.path = parent;
  const std::optional<std::string_view> name = file_name(file_path);
  if (!name) {
    return "Failed to get name from file_path";
  }
  Directory elsewhere;
  if (!temporary_directory.empty()) {
    if (ErrorText failure = open_temporary_directory(temporary_directory, elsewhere)) {
      return failure;
    }
  }
  const Replacement replacement{
      .target_directory = target,
      .name = std::string(*name),
      .temporary_directory = temporary_directory.empty() ? target : elsewhere,
      .temporary_name = std::string(*name) + std::string(temporary_suffix),
      .contents = contents,
  };
  if (ErrorText failure = replace_file(replacement)) {
    return failure;
  }
  synced = sync_target(target, replacement.name, file_path);
  return std::nullopt;
}

// Why root must not copy this file, if it must not.
std::optional<std::string> distrust_reason(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) {
    return "it is not a regular file";
  }
  if (status.st_uid != 0) {
    return "it is owned by user " + std::to_string(status.st_uid) + ", not by root";
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "it is writable by its group or by others (mode " + format_mode(status.st_mode & 07777U) + ")";
  }
  if (status.st_size > max_copy_size) {
    return "it is " + std::to_string(status.st_size) + " bytes, more than " + std::to_string(max_copy_size);
  }
  return std::nullopt;
}

// The bytes and the mode of a source that root may trust; false when it is
// missing, unreadable or refused (the refusal is logged).
bool read_trusted_source(const std::string& source, std::string& content, mode_t& mode) {
  InspectedFile file;
  if (inspect_file(source, file) != 0) {
    return false;
  }
  if (const std::optional<std::string> reason = distrust_reason(file.status)) {
    syslog_message(Priority::warning, "Refused to copy " + source + ": " + *reason);
    return false;
  }
  UniqueFd fd;
  if (open_for_reading(file, fd) != 0 ||
      read_at_most(fd.get(), max_copy_size, static_cast<std::size_t>(file.status.st_size), content) != 0) {
    return false;
  }
  // Root alone can have made it grow since it was looked at; still, no more
  // than the limit is copied.
  if (content.size() > static_cast<std::size_t>(max_copy_size)) {
    syslog_message(Priority::warning, "Refused to copy " + source + ": it is more than " +
                                          std::to_string(max_copy_size) + " bytes");
    return false;
  }
  mode = file.status.st_mode & copy_mode_mask;
  return true;
}

}  // namespace

bool write_file_atomically(std::string_view file_path_view, std::string_view contents,
                           std::string_view temporary_directory) {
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
  bool synced = false;
  if (ErrorText failure = write_through_temporary(file_path, parent, std::string(temporary_directory), contents, synced)) {
    syslog_message(Priority::warning, *failure);
    return false;
  }
  return synced;
}

bool copy_file_atomically(std::string_view source_view, std::string_view destination_view) {
  const std::string destination(destination_view);
  const std::optional<std::string_view> parent = parent_path(destination);
  const std::optional<std::string_view> name = file_name(destination);
  if (!parent || parent->empty() || !name) {
    return false;
  }
  std::string content;
  mode_t mode = 0;
  if (!read_trusted_source(std::string(source_view), content, mode)) {
    return false;
  }
  Directory directory;
  if (open_directory(std::string(*parent), directory).has_value()) {
    return false;
  }
  return !replace_file(Replacement{
      .target_directory = directory,
      .name = std::string(*name),
      .temporary_directory = directory,
      .temporary_name = std::string(*name) + std::string(temporary_suffix),
      .contents = content,
      .mode = mode,
      .logged = false,
  });
}

}  // namespace ondrel
