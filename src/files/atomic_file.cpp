#include "files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "errors/error.hpp"
#include "errors/expected.hpp"
#include "errors/system_error.hpp"
#include "errors/try.hpp"
#include "files/existence.hpp"
#include "files/file_contents.hpp"
#include "files/file_modes.hpp"
#include "files/looked_at_file.hpp"
#include "files/path.hpp"
#include "files/real_directory.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {
namespace {

// Created private and opened up only once complete: a descriptor opened
// while the file was writable by others would stay writable after the
// rename.
constexpr mode_t temporary_file_mode = 0600;
constexpr mode_t artefact_mode = 0644;
// What of a copied file's mode survives: the owner's read and write bits
// and those read bits of the group and others that really reach the source,
// never a special or an execute bit.
constexpr mode_t owner_copy_mode_mask = 0600;
// The most that a unit to copy may hold; units are a few hundred bytes.
constexpr off_t max_copy_size = off_t{1} << 20U;

// A step of the writer: done, or why not.
using Step = Expected<void, Error>;

Step failed(const SystemError& error) { return Unexpected(Error(error.text(), error)); }
Step failed(std::string text) { return Unexpected(Error(std::move(text))); }

// The error of a call on a file the writer knows by its whole path (the
// calls themselves see a name in a directory, or a descriptor).
SystemError on(const SystemError& error, std::string path) {
  return SystemError(error.call(), error.number(), std::move(path));
}

// A directory open for writing into, and its path for the errors.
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

  [[nodiscard]] std::string temporary_path() const { return temporary_directory.path + "/" + temporary_name; }
};

// How far a replacement came, for its caller's own account of it: whether it
// came to give the temporary its mode, whether the temporary was filled
// (else it may still stand, private), and whether the whole worked.
struct Replaced {
  bool reached_mode = false;
  bool filled = false;
  Step result;
};

sys::Result<Directory> open_directory(const std::string& path) {
  ONDREL_TRY_ASSIGN(UniqueFd fd, open_real_directory(path));
  return Directory{std::move(fd), path};
}

// Creates the temporary file afresh: whatever stands at its name is removed
// first and never followed.
sys::Result<UniqueFd> create_temporary(const Replacement& r) {
  const int directory = r.temporary_directory.fd.get();
  (void)sys::unlink_at(directory, r.temporary_name.c_str(), 0);  // a failure shows in the open
  return sys::open_at(directory, r.temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                      temporary_file_mode);
}

Step give_final_mode(const Replacement& r, int fd) {
  Expected<void, Error> given = set_mode_of(fd, r.temporary_path(), r.mode);
  if (!given.has_value()) {
    return Unexpected(Error("Failed to set permissions!").after(std::move(given).error()));
  }
  return {};
}

// Writes, opens up and flushes the temporary file. The mode is given before
// the flush, so that the one flush makes both the bytes and the final mode
// durable before the rename: after it, the file has nothing left to flush.
// A temporary left after a failed flush is made private again, as it was
// before it was opened up (a failure there changes nothing of the outcome).
Replaced fill_temporary(const Replacement& r) {
  const sys::Result<UniqueFd> fd = create_temporary(r);
  if (!fd.has_value()) {
    return {.result = failed(on(fd.error(), r.temporary_path()))};
  }
  if (const sys::Done written = sys::write_all(fd.value().get(), r.contents); !written.has_value()) {
    return {.result = failed(on(written.error(), r.temporary_path()))};
  }
  if (Step given = give_final_mode(r, fd.value().get()); !given.has_value()) {
    return {.reached_mode = true, .result = std::move(given)};
  }
  if (const sys::Done synced = sys::fsync(fd.value().get()); !synced.has_value()) {
    (void)sys::fchmod(fd.value().get(), temporary_file_mode);
    return {.reached_mode = true, .result = failed(on(synced.error(), r.temporary_path()))};
  }
  return {.reached_mode = true, .filled = true, .result = {}};
}

// Moves the temporary file over the target; on failure it is removed, and a
// failed removal comes before the rename's own error.
Step rename_over(const Replacement& r) {
  const sys::Done renamed = sys::rename_at(r.temporary_directory.fd.get(), r.temporary_name.c_str(),
                                           r.target_directory.fd.get(), r.name.c_str());
  if (renamed.has_value()) {
    return {};
  }
  Error error(renamed.error().text(), on(renamed.error(), r.temporary_path()));
  if (const sys::Done removed = sys::unlink_at(r.temporary_directory.fd.get(), r.temporary_name.c_str(), 0);
      !removed.has_value()) {
    return Unexpected(std::move(error).after(Error("Warning: Failed to remove temporary file " + r.temporary_path() +
                                                       " after failed rename: " + removed.error().text(),
                                                   on(removed.error(), r.temporary_path()))));
  }
  return Unexpected(std::move(error));
}

// The one replace operation of the generated files and the copy. The
// directory is flushed afterwards, so that the rename itself survives a
// power cut; a failed flush is no error, as the file is in place.
Replaced replace_file(const Replacement& r) {
  Replaced replaced = fill_temporary(r);
  if (replaced.filled) {
    replaced.result = rename_over(r);
    if (replaced.result.has_value()) {
      (void)sys::fsync(r.target_directory.fd.get());
    }
  }
  return replaced;
}

// A directory of a generated file, made where it is missing; the mode that
// making it told joins the write's modes.
Step directory_in_place(const std::string& path, std::vector<ModeGiven>& modes) {
  if (path_exists(path)) {
    return {};
  }
  FileStep made = ensure_directory(path);
  modes.insert(modes.end(), made.modes.begin(), made.modes.end());
  return std::move(made.result);
}

// The directory of the temporary file, when the caller chose one: created
// when missing, and a real directory.
Expected<Directory, Error> open_temporary_directory(const std::string& path, std::vector<ModeGiven>& modes) {
  if (Step made = directory_in_place(path, modes); !made.has_value()) {
    return Unexpected(Error("Could not create directory: " + path).after(std::move(made).error()));
  }
  sys::Result<Directory> directory = open_directory(path);
  if (!directory.has_value()) {
    return Unexpected(Error(directory.error().text(), directory.error()));
  }
  return std::move(directory).value();
}

// Steps of write_file_atomically after the parent exists.
Step write_through_temporary(const std::string& file_path, const std::string& parent,
                             const std::string& temporary_directory, std::string_view contents,
                             std::vector<ModeGiven>& modes) {
  if (file_path.find('\0') != std::string::npos) {
    return failed("File path contains null bytes");
  }
  sys::Result<Directory> target = open_directory(parent);
  if (!target.has_value()) {
    if (target.error().number() == ENOENT) {
      return Unexpected(Error("Parent directory '" + parent + "' was not found!", target.error()));
    }
    return failed(target.error());
  }
  const std::optional<std::string_view> name = file_name(file_path);
  if (!name) {
    return failed("Failed to get name from file_path");
  }
  std::optional<Directory> elsewhere;
  if (!temporary_directory.empty()) {
    ONDREL_TRY_ASSIGN(elsewhere, open_temporary_directory(temporary_directory, modes));
  }
  const Replacement replacement{
      .target_directory = target.value(),
      .name = std::string(*name),
      .temporary_directory = elsewhere ? *elsewhere : target.value(),
      .temporary_name = std::string(*name) + std::string(temporary_suffix),
      .contents = contents,
  };
  Replaced replaced = replace_file(replacement);
  if (replaced.reached_mode) {
    modes.push_back(ModeGiven{replacement.temporary_path(), replacement.mode});
  }
  return std::move(replaced.result);
}

// The system's error behind a failed replacement: its own, or, for the
// mode step, that of the call that failed under it.
std::optional<SystemError> system_error_behind(const Error& error) {
  if (error.cause() || error.preceding() == nullptr) {
    return error.cause();
  }
  return error.preceding()->cause();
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

// The bytes and the mode of a source that root may trust.
struct TrustedSource {
  std::string content;
  mode_t mode = 0;
};

Error source_failed(const std::string& source, const SystemError& error) {
  return Error("Failed to copy " + source + ": " + error.text(), error);
}

Error refused(const std::string& source, const std::string& reason) {
  return Error("Refused to copy " + source + ": " + reason);
}

// The source, or the one error that says why it is missing, unreadable or
// refused.
Expected<TrustedSource, Error> read_trusted_source(const std::string& source, ContentCheck check) {
  const sys::Result<LookedAtFile> file = look_at(AT_FDCWD, source, Links::followed);
  if (!file.has_value()) {
    return Unexpected(source_failed(source, file.error()));
  }
  const struct stat& status = file.value().status();
  if (const std::optional<std::string> reason = distrust_reason(status)) {
    return Unexpected(refused(source, *reason));
  }
  sys::Result<std::string> read = read_contents(file.value(), ReadLimit{static_cast<std::size_t>(max_copy_size)});
  // Root alone can have made it grow since it was looked at; still, no more
  // than the limit is copied.
  if (!read.has_value() && read.error().number() == EFBIG) {
    return Unexpected(refused(source, "it is more than " + std::to_string(max_copy_size) + " bytes"));
  }
  if (!read.has_value()) {
    return Unexpected(source_failed(source, read.error()));
  }
  TrustedSource trusted{std::move(read).value()};
  if (check != nullptr) {
    if (const Expected<void, Error> checked = check(trusted.content); !checked.has_value()) {
      return Unexpected(refused(source, checked.error().message()));
    }
  }
  trusted.mode = status.st_mode & (owner_copy_mode_mask | reaching_read_bits(file.value()));
  return trusted;
}

}  // namespace

FileStep write_file_atomically(std::string_view file_path_view, std::string_view contents,
                               std::string_view temporary_directory) {
  const std::string file_path(file_path_view);
  const std::optional<std::string_view> parent_view = parent_path(file_path);
  if (!parent_view || parent_view->empty()) {
    return {{}, Unexpected(Error("Failed to write " + file_path + ": Bad directory"))};
  }
  const std::string parent(*parent_view);
  FileStep step;
  step.result = directory_in_place(parent, step.modes);
  if (step.result.has_value()) {
    step.result = write_through_temporary(file_path, parent, std::string(temporary_directory), contents, step.modes);
  }
  return step;
}

Expected<void, Error> copy_file_atomically(std::string_view source_view, std::string_view destination_view,
                                           ContentCheck check) {
  const std::string source(source_view);
  const std::string destination(destination_view);
  const auto failed = [&](const std::string& why, const std::optional<SystemError>& cause) {
    const std::string line = "Failed to copy " + source + " to " + destination + ": " + why;
    return Unexpected(cause ? Error(line, *cause) : Error(line));
  };
  const std::optional<std::string_view> parent = parent_path(destination);
  const std::optional<std::string_view> name = file_name(destination);
  if (!parent || parent->empty() || !name) {
    return failed("Bad directory", std::nullopt);
  }
  ONDREL_TRY_ASSIGN(const TrustedSource trusted, read_trusted_source(source, check));
  const sys::Result<Directory> directory = open_directory(std::string(*parent));
  if (!directory.has_value()) {
    return failed(directory.error().text(), directory.error());
  }
  const Replacement replacement{
      .target_directory = directory.value(),
      .name = std::string(*name),
      .temporary_directory = directory.value(),
      .temporary_name = std::string(*name) + std::string(temporary_suffix),
      .contents = trusted.content,
      .mode = trusted.mode,
  };
  const Replaced replaced = replace_file(replacement);
  if (replaced.result.has_value()) {
    return {};
  }
  // The copy leaves no temporary behind, and tells only the system's error
  // of the call that failed: neither the mode step's own lines nor a failed
  // removal of the temporary.
  if (!replaced.filled) {
    (void)sys::unlink_at(directory.value().fd.get(), replacement.temporary_name.c_str(), 0);
  }
  const std::optional<SystemError> behind = system_error_behind(replaced.result.error());
  return failed(behind ? behind->text() : replaced.result.error().message(), behind);
  return {};
}

}  // namespace ondrel
