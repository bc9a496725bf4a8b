#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ondrel {

// True when something exists at path, following symbolic links; every error
// counts as absent.
[[nodiscard]] bool path_exists(std::string_view path);

// Gives path the permission bits mode. Mode 0 means "leave as it is". Always
// logs its debug line; logs its failures.
[[nodiscard]] bool set_mode(std::string_view path, mode_t mode);

// The same for the file open at fd, named shown_path in the log lines; the
// mode goes to that very file, whatever stands at the path.
[[nodiscard]] bool set_mode_of(int fd, std::string_view shown_path, mode_t mode);

// Creates path with its missing ancestors, each with mode 0755 whatever the
// umask, and gives path itself mode 0755. Every directory it creates or
// changes is a real one: a link at path, or at a missing directory's
// parent, is a failure. Logs its failures.
[[nodiscard]] bool ensure_directory(std::string_view path);

// "0o644" for 0644: octal with the 0o prefix and no leading zeros.
[[nodiscard]] std::string format_mode(mode_t mode);

}  // namespace ondrel
