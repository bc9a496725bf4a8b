#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "errors/expected.hpp"

namespace ondrel {

// True when something exists at path, following symbolic links; every error
// counts as absent.
[[nodiscard]] bool path_exists(std::string_view path);

// Told of each mode just before a utility gives it (path, mode), so that
// whoever keeps the log can say so at the very point where it happens. The
// utilities only tell; an empty one is told nothing.
using ModeTrace = std::function<void(std::string_view path, mode_t mode)>;

// Gives path the permission bits mode. Mode 0 means "leave as it is". The
// error is "Failed to get metadata of {path}: ..." or "Failed to set
// permission of {path}: ...".
[[nodiscard]] Expected<void, Error> set_mode(std::string_view path, mode_t mode);

// The same for the file open at fd, named shown_path in the error; the mode
// goes to that very file, whatever stands at the path.
[[nodiscard]] Expected<void, Error> set_mode_of(int fd, std::string_view shown_path, mode_t mode);

// Creates path with its missing ancestors, each with mode 0755 whatever the
// umask, and gives path itself mode 0755 (trace is told before it is given).
// Every directory it creates or changes is a real one: a link at path, or at
// a missing directory's parent, is a failure. The error is "Failed to create
// dir {path}: ..." or the one of set_mode_of.
[[nodiscard]] Expected<void, Error> ensure_directory(std::string_view path, const ModeTrace& trace = {});

// "0o644" for 0644: octal with the 0o prefix and no leading zeros.
[[nodiscard]] std::string format_mode(mode_t mode);

}  // namespace ondrel
