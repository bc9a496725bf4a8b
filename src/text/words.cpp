/*
 * Recognises white space by its UTF-8 bytes, cuts text into words there, and joins names for
 * messages. The words are views into the caller's text, which must outlive them.
 */
#include "text/words.hpp"

namespace ondrel {

std::size_t white_space_length(std::string_view text, std::size_t at) {
  // Past the end this reads as 0, which matches no pattern, so a sequence cut short gives 0.
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U; };
  const unsigned lead = byte(0);
  if (lead == ' ' || (lead >= 0x09 && lead <= 0x0D)) {
    return 1;
  }
  if (lead == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
    return 2;  // U+0085, U+00A0
  }
  if (lead == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) {
    return 3;  // U+1680
  }
  if (lead == 0xE2 && byte(1) == 0x80) {
    const unsigned last = byte(2);
    if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) {
      return 3;  // U+2000 to U+200A, U+2028, U+2029, U+202F
    }
  }
  if (lead == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) {
    return 3;  // U+205F
  }
  if (lead == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
    return 3;  // U+3000
  }
  return 0;
}

std::vector<std::string_view> split_words(std::string_view text, std::size_t max_words) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t word_start = std::string_view::npos;
  while (at < text.size() && words.size() < max_words) {
    const std::size_t space = white_space_length(text, at);
    if (space == 0) {
      if (word_start == std::string_view::npos) {
        word_start = at;
      }
      // Single-byte steps are enough even inside a multi-byte character: no white-space pattern
      // starts with a continuation byte (0x80 to 0xBF), so none matches midway.
      ++at;
      continue;
    }
    if (word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    }
    at += space;
  }
  // The loop adds a word only on reaching the white space after it, so one that runs to the end is
  // added here: "a b" yields "b" at this point.
  if (word_start != std::string_view::npos && words.size() < max_words) {
    words.push_back(text.substr(word_start));
  }
  return words;
}

std::string joined_by_commas(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += text.empty() ? name : ", " + name;
  }
  return text;
}

}  // namespace ondrel
