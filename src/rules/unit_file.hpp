#pragma once

#include <string_view>

#include "errors/error.hpp"
#include "errors/expected.hpp"

namespace ondrel {

// Passes contents unless they are plainly no systemd unit file; the error
// says why (a ContentCheck of the copy): text that is not UTF-8 (or holds a
// NUL), a line of settings before the first "[Section]" header, or no
// section at all. Blank lines and comments ("#" or
// ";") may come anywhere. Nothing more is judged: what a unit runs is its
// package's own matter, and systemd reads the rest.
[[nodiscard]] Expected<void, Error> check_unit_file_shape(std::string_view contents);

}  // namespace ondrel
