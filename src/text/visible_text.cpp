/*
 * Turns text into a form in which control characters show as symbols or escapes. visible_text
 * advances by the byte count append_visible returns, which is at least 1, so its loop ends.
 */
#include "text/visible_text.hpp"

#include <cstdint>

#include "text/utf8.hpp"

namespace ondrel {
namespace {

constexpr std::uint8_t delete_character = 0x7FU;
constexpr std::uint8_t c1_lead = 0xC2U;

bool is_c1(std::uint8_t byte) { return byte >= 0x80U && byte <= 0x9FU; }

// U+2400 + code, for a code below 0x22: E2 90 80+code in UTF-8.
void append_picture(std::string& out, std::uint8_t code) {
  // ESC (0x1B) gives the last byte 0x9B, so E2 90 9B, which is U+241B.
  out += '\xE2';
  out += '\x90';
  out += static_cast<char>(0x80U + code);
}

void append_hex_escape(std::string& out, std::uint8_t byte) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4U];
  out += digits[byte & 0x0FU];
}

}  // namespace

std::size_t append_visible(std::string& out, std::string_view text, std::size_t at) {
  const auto byte = static_cast<std::uint8_t>(text[at]);
  if (byte < 0x20U) {
    append_picture(out, byte);
    return 1;
  }
  if (byte == delete_character) {
    append_picture(out, 0x21U);
    return 1;
  }
  if (byte < 0x80U) {
    out += text[at];
    return 1;
  }
  const std::size_t length = valid_sequence_length(text, at);
  if (length == 0) {
    // Only one byte is consumed, so the next is judged afresh; a stray 0xFF is copied unchanged.
    if (is_c1(byte)) {
      append_hex_escape(out, byte);
    } else {
      out += text[at];
    }
    return 1;
  }
  // A nonzero length guarantees that the second byte exists. C2 9B becomes "\x9B", while C2 A0 is
  // copied.
  if (byte == c1_lead && is_c1(static_cast<std::uint8_t>(text[at + 1]))) {
    append_hex_escape(out, static_cast<std::uint8_t>(text[at + 1]));
    return length;
  }
  out.append(text.substr(at, length));
  return length;
}

std::string visible_text(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    at += append_visible(out, text, at);
  }
  return out;
}

}  // namespace ondrel
