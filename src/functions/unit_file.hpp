#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// Why contents are plainly no systemd unit file, if they are not: text that
// is not UTF-8 (or holds a NUL), a line of settings before the first
// "[Section]" header, or no section at all. Blank lines and comments ("#" or
// ";") may come anywhere. Nothing more is judged: what a unit runs is its
// package's own matter, and systemd reads the rest.
[[nodiscard]] std::optional<std::string> why_not_a_unit_file(std::string_view contents);

}  // namespace ondrel
