#pragma once

#include <string_view>

#include "files/file_modes.hpp"

namespace ondrel {

// Whether something is at a path, and a directory made to be there.

// True when something exists at path, following symbolic links; every error
// counts as absent.
[[nodiscard]] bool path_exists(std::string_view path);

// Creates path with its missing ancestors, each with mode 0755 whatever the
// umask, and gives path itself mode 0755 (the one mode it tells, once the
// directories are there). Every directory it creates or changes is a real
// one: a link at path, or at a missing directory's parent, is a failure. The
// error is "Failed to create dir {path}: ..." or the one of set_mode_of.
[[nodiscard]] FileStep ensure_directory(std::string_view path);

}  // namespace ondrel
