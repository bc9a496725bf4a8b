#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// Length of the Unicode white-space character at text[at], or 0 when none
// stands there. The text is valid UTF-8.
[[nodiscard]] std::size_t white_space_length(std::string_view text, std::size_t at);

// The words of text, split at runs of Unicode white space (line ends
// included), at most max_words of them from the start.
[[nodiscard]] std::vector<std::string_view> split_words(
    std::string_view text, std::size_t max_words = std::numeric_limits<std::size_t>::max());

// The names one after another, separated by ", ", as messages list them.
[[nodiscard]] std::string joined_by_commas(const std::vector<std::string>& names);

}  // namespace ondrel
