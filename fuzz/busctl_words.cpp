// The word splitting that reads `busctl list`, on arbitrary UTF-8 text. The
// first byte of an input picks the word limit, the rest is the text. The
// words must be exactly those that a plain reference split gives: views into
// the text, in order, none empty and none holding white space, at most the
// limit of them, and white_space_length must agree at every character.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"
#include "text/words.hpp"
#include "fuzz_support.hpp"

namespace ondrel::fuzz {
namespace {

// Unicode's White_Space characters.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct Character {
  std::size_t at;
  std::size_t length;
  std::uint32_t code_point;
};

// The characters of valid UTF-8 text.
std::vector<Character> characters_of(std::string_view text) {
  std::vector<Character> characters;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    const std::size_t length = lead >= 0xF0U ? 4 : lead >= 0xE0U ? 3 : lead >= 0xC0U ? 2 : 1;
    std::uint32_t code_point = length == 1 ? lead : lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
      code_point = (code_point << 6U) | (static_cast<std::uint8_t>(text[at + i]) & 0x3FU);
    }
    characters.push_back({at, length, code_point});
    at += length;
  }
  return characters;
}

// Maximal runs of characters that are not white space.
std::vector<std::string_view> reference_words(std::string_view text, const std::vector<Character>& characters) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (const Character& c : characters) {
    if (is_white_space(c.code_point)) {
      if (start != std::string_view::npos) {
        words.push_back(text.substr(start, c.at - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = c.at;
    }
  }
  if (start != std::string_view::npos) {
    words.push_back(text.substr(start));
  }
  return words;
}

void check_split(std::string_view text, std::size_t limit) {
  const std::vector<Character> characters = characters_of(text);
  for (const Character& c : characters) {
    require(white_space_length(text, c.at) == (is_white_space(c.code_point) ? c.length : 0),
            "white_space_length disagrees with the White_Space characters");
  }
  std::vector<std::string_view> expected = reference_words(text, characters);
  if (expected.size() > limit) {
    expected.resize(limit);
  }
  const std::vector<std::string_view> words = split_words(text, limit);
  require(words.size() == expected.size(), "number of words");
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The same bytes at the same place: a view into the text, in order.
    require(words[i].data() == expected[i].data() && words[i].size() == expected[i].size(), "a word");
  }
}

}  // namespace
}  // namespace ondrel::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view text = ondrel::fuzz::as_text(data + 1, size - 1);
  if (!ondrel::is_valid_utf8(text)) {
    return 0;
  }
  // The limit that the owner check uses is 6; 255 stands for no limit.
  const std::size_t limit = data[0] == 0xFFU ? std::numeric_limits<std::size_t>::max() : data[0] % 16U;
  ondrel::fuzz::check_split(text, limit);
  return 0;
}
