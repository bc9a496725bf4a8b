#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Length of the valid sequence that starts at bytes[at] (at < size), or 0
// when the bytes there do not form one.
[[nodiscard]] std::size_t valid_sequence_length(std::string_view bytes, std::size_t at);

// The number of Unicode scalar values in valid UTF-8 text. Names are limited
// in characters, not bytes.
[[nodiscard]] std::size_t count_characters(std::string_view text);

// The longest prefix of text of at most max_bytes bytes that does not end
// inside a multi-byte character: it backs over continuation bytes only, so a
// prefix of valid text is valid text.
[[nodiscard]] std::size_t character_boundary_before(std::string_view text, std::size_t max_bytes);

}  // namespace ondrel
