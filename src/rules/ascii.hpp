#pragma once

#include <algorithm>
#include <string_view>

namespace ondrel {

// ASCII-only character classes: every non-ASCII byte fails them, so a name
// with a non-ASCII letter is refused as a whole.
[[nodiscard]] constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit(c);
}

template <typename Allowed>
[[nodiscard]] constexpr bool all_of(std::string_view text, Allowed allowed) {
  return std::all_of(text.begin(), text.end(), allowed);
}

}  // namespace ondrel
