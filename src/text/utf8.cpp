#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace ondrel {

std::size_t valid_sequence_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  const auto is_continuation = [&](std::size_t i) { return at + i < bytes.size() && (byte(i) & 0xC0U) == 0x80U; };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80U) {
    return 1;
  }
  if (lead >= 0xC2U && lead <= 0xDFU) {
    return is_continuation(1) ? 2 : 0;
  }
  if (lead >= 0xE0U && lead <= 0xEFU) {
    if (!is_continuation(1) || !is_continuation(2)) {
      return 0;
    }
    const std::uint8_t second = byte(1);
    if ((lead == 0xE0U && second < 0xA0U) || (lead == 0xEDU && second >= 0xA0U)) {
      return 0;  // overlong, or a surrogate
    }
    return 3;
  }
  if (lead >= 0xF0U && lead <= 0xF4U) {
    if (!is_continuation(1) || !is_continuation(2) || !is_continuation(3)) {
      return 0;
    }
    const std::uint8_t second = byte(1);
    if ((lead == 0xF0U && second < 0x90U) || (lead == 0xF4U && second >= 0x90U)) {
      return 0;  // overlong, or above U+10FFFF
    }
    return 4;
  }
  return 0;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Plain ASCII is by far the common case: skip it eight bytes at a time
    // (a word in whatever byte order: only whether a high bit is set counts),
    // then byte by byte up to the next sequence.
    while (at + sizeof(std::uint64_t) <= bytes.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) {
        break;
      }
      at += sizeof word;
    }
    while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) < 0x80U) {
      ++at;
    }
    if (at >= bytes.size()) {
      break;
    }
    const std::size_t length = valid_sequence_length(bytes, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<std::uint8_t>(c) & 0xC0U) != 0x80U) {
      ++count;
    }
  }
  return count;
}

std::size_t character_boundary_before(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) {
    return text.size();
  }
  std::size_t end = max_bytes;
  // A character is at most four bytes: at most three continuation bytes back.
  for (int step = 0; step < 3 && end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0U) == 0x80U; ++step) {
    --end;
  }
  return end;
}

}  // namespace ondrel
