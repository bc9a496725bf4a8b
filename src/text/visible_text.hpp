#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

// Appends the character at text[at] (at < size) to out as a person may read
// it without a terminal or a log viewer obeying it, and returns how many
// bytes of text it took. A control character would speak to the terminal of
// whoever reads the line (clear the screen, set its title, overwrite the
// line with other words), and a tab or a line break would split or shift
// the one line it belongs to:
// - a C0 control (U+0000-U+001F), tab and line feed included, is its
//   picture of U+2400-U+241F ("\0" is U+2400, ESC is U+241B);
// - DEL is U+2421 SYMBOL FOR DELETE;
// - a C1 control (U+0080-U+009F), and a byte 0x80-0x9F that is no part of a
//   UTF-8 character (an 8-bit terminal obeys it as a C1 control), is "\x"
//   and its two hexadecimal digits ("\x9B");
// - anything else is copied as it stands.
std::size_t append_visible(std::string& out, std::string_view text, std::size_t at);

// The whole text as append_visible shows each of its characters.
[[nodiscard]] std::string visible_text(std::string_view text);

}  // namespace ondrel
