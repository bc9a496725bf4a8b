#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "errors/expected.hpp"

namespace ondrel::json {

enum class Kind { null, boolean, number, string, array, object };

// One value of a parsed JSON text. A Value refers into the text that was
// parsed, which must outlive it. A default Value is null; so is what a missing
// key or a step that cannot be taken gives.
class Value {
 public:
  Value() = default;

  [[nodiscard]] Kind kind() const;
  [[nodiscard]] bool is_null() const;
  // True only for the literal true.
  [[nodiscard]] bool is_true() const;
  // The value stored under key in an object; the last occurrence of a key
  // counts. Null for a missing key or when this is not an object.
  [[nodiscard]] Value get(std::string_view key) const;
  // Element 0 of a non-empty array; null for anything else.
  [[nodiscard]] Value first() const;
  // How many elements an array holds; 0 for anything else.
  [[nodiscard]] std::size_t element_count() const;
  // A string's characters with its escapes resolved; a number as written;
  // "true"/"false"/"null"; an object or array as compact JSON text.
  [[nodiscard]] std::string text() const;

 private:
  friend Expected<Value, Error> parse(std::string_view text);
  explicit Value(std::string_view token) : token_(token) {}

  // The value's own text, from its first byte to its last; empty for null
  // that stands for an absent value.
  std::string_view token_;
};

// Most arrays and objects that may be open, non-empty, around a new one.
inline constexpr std::size_t max_open_containers = 512;

// Parses one complete JSON text, which the caller has already checked to be
// valid UTF-8. On failure the error's message (a failure of the text, never
// of a system call) is one of:
//   "Unexpected character: {c} at ({line}:{column})"
//   "Unexpected end of JSON"
//   "Exceeded depth limit"
//   "Failed to parse UTF-8 bytes"
[[nodiscard]] Expected<Value, Error> parse(std::string_view text);

// Writes characters (UTF-8 text) as a JSON string in the one canonical
// form: only the quote, the backslash and the control characters are
// escaped. Value::text writes strings so, and so does the Writer.
void append_quoted(std::string& out, std::string_view characters);

}  // namespace ondrel::json
