// The JSON reader on arbitrary UTF-8 text. A refused text must carry one of
// the four error texts, and an unexpected character must be the character
// found at the line and column that the message gives. An accepted value must
// answer kind, get, first and text consistently, never throw, and its
// compact text must be canonical: it parses again to the same compact text,
// every member of an object appears once and get finds its value, and first
// gives element 0 of an array.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/json.hpp"
#include "text/utf8.hpp"
#include "fuzz_support.hpp"

namespace ondrel::fuzz {
namespace {

using json::Kind;
using json::Value;

// Values looked at per input beyond the top level, so that one input costs
// time in proportion to its size.
constexpr int values_per_input = 64;

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::uint8_t byte_of(char c) { return static_cast<std::uint8_t>(c); }

std::size_t utf8_length(char lead) {
  const std::uint8_t b = byte_of(lead);
  return b >= 0xF0U ? 4 : b >= 0xE0U ? 3 : b >= 0xC0U ? 2 : 1;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_whitespace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_whitespace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Refused texts.

bool parse_decimal(std::string_view digits, std::size_t& value) {
  if (digits.empty() || digits.size() > 9 || digits.front() == '0') {
    return false;
  }
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// The character at (line, column) of text, both counted from 1, columns in
// characters; empty when there is none.
std::string_view character_at(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) {
      return {};
    }
    ++at;
  }
  for (std::size_t c = 1; c < column; ++c) {
    if (at >= text.size() || text[at] == '\n') {
      return {};
    }
    at += utf8_length(text[at]);
  }
  if (at >= text.size()) {
    return {};
  }
  return text.substr(at, utf8_length(text[at]));
}

// "Unexpected character: {c} at ({line}:{column})", where {c} stands at that
// place of the text.
bool is_unexpected_character_error(std::string_view text, std::string_view error) {
  constexpr std::string_view prefix = "Unexpected character: ";
  if (!error.starts_with(prefix) || error.size() == prefix.size()) {
    return false;
  }
  error.remove_prefix(prefix.size());
  const std::string_view character = error.substr(0, utf8_length(error.front()));
  if (character.size() != utf8_length(error.front()) || !is_valid_utf8(character)) {
    return false;
  }
  error.remove_prefix(character.size());
  constexpr std::string_view at = " at (";
  if (!error.starts_with(at) || !error.ends_with(")")) {
    return false;
  }
  error.remove_prefix(at.size());
  error.remove_suffix(1);
  const std::size_t colon = error.find(':');
  std::size_t line = 0;
  std::size_t column = 0;
  if (colon == std::string_view::npos || !parse_decimal(error.substr(0, colon), line) ||
      !parse_decimal(error.substr(colon + 1), column)) {
    return false;
  }
  return character_at(text, line, column) == character;
}

void check_refusal(std::string_view text, const std::string& error) {
  if (error == "Unexpected end of JSON") {
    return;
  }
  if (error == "Exceeded depth limit") {
    const auto opened = std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{');
    require(static_cast<std::size_t>(opened) > json::max_open_containers, "depth limit without enough brackets");
    return;
  }
  if (error == "Failed to parse UTF-8 bytes") {
    require(text.find("\\u") != std::string_view::npos, "surrogate error without a \\u escape");
    return;
  }
  require(is_unexpected_character_error(text, error), "error text is none of the four, or its place is wrong");
}

// ---------------------------------------------------------------------------
// The canonical form of compact text.

// Characters as a string of compact text, as another reader (nlohmann/json)
// writes them: only the quote, the backslash and the controls are escaped,
// the five with a letter, the rest as \u00xx in lower case. Another writer,
// so that the check does not repeat the code that it checks.
std::string canonical_string(const std::string& characters) {
  require(is_valid_utf8(characters), "a string's characters are not UTF-8");
  return nlohmann::json(characters).dump();
}

// What a value is in compact text.
std::string compact_of(const Value& value) {
  return value.kind() == Kind::string ? canonical_string(value.text()) : value.text();
}

// Compact text is valid JSON by the time these walk it.
std::size_t string_end(std::string_view text, std::size_t at) {
  ++at;
  while (text[at] != '"') {
    at += text[at] == '\\' ? std::size_t{2} : std::size_t{1};
  }
  return at + 1;
}

std::size_t value_end(std::string_view text, std::size_t at) {
  const char first = text[at];
  if (first == '"') {
    return string_end(text, at);
  }
  if (first != '[' && first != '{') {
    while (at < text.size() && text[at] != ',' && text[at] != ']' && text[at] != '}') {
      require(!is_whitespace(text[at]), "whitespace in compact text");
      ++at;
    }
    return at;
  }
  std::size_t depth = 0;
  for (;;) {
    const char c = text[at];
    require(!is_whitespace(c), "whitespace in compact text");
    if (c == '"') {
      at = string_end(text, at);
      continue;
    }
    if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return at + 1;
    }
    ++at;
  }
}

// The characters of a string of compact text, which must be in the
// canonical form that canonical_string() writes, read back by the reader
// itself.
std::string unquoted(std::string_view string) {
  Expected<Value, Error> parsed = json::parse(string);
  require(parsed.has_value() && parsed.value().kind() == Kind::string, "a key of compact text is no string");
  std::string characters = parsed.value().text();
  require(canonical_string(characters) == string, "a key of compact text is not written canonically");
  return characters;
}

std::vector<std::string_view> compact_elements(std::string_view array) {
  std::vector<std::string_view> elements;
  std::size_t at = 1;
  if (array[at] == ']') {
    return elements;
  }
  for (;;) {
    const std::size_t end = value_end(array, at);
    elements.push_back(array.substr(at, end - at));
    if (array[end] == ']') {
      require(end + 1 == array.size(), "text after the closing bracket");
      return elements;
    }
    require(array[end] == ',', "elements not separated by a comma alone");
    at = end + 1;
  }
}

struct Member {
  std::string key;
  std::string_view value;
};

std::vector<Member> compact_members(std::string_view object) {
  std::vector<Member> members;
  std::size_t at = 1;
  if (object[at] == '}') {
    return members;
  }
  for (;;) {
    require(object[at] == '"', "a key that is not a string");
    const std::size_t key_end = string_end(object, at);
    require(object[key_end] == ':', "a key not followed by a colon alone");
    const std::size_t end = value_end(object, key_end + 1);
    members.push_back({unquoted(object.substr(at, key_end - at)), object.substr(key_end + 1, end - key_end - 1)});
    if (object[end] == '}') {
      require(end + 1 == object.size(), "text after the closing brace");
      return members;
    }
    require(object[end] == ',', "members not separated by a comma alone");
    at = end + 1;
  }
}

// ---------------------------------------------------------------------------
// Accepted values.

void explore(const Value& value, int& budget);

// A piece of compact text as a value of its own, looked at in turn.
void explore_text(std::string_view compact, int& budget) {
  const std::string text(compact);
  Expected<Value, Error> parsed = json::parse(text);
  require(parsed.has_value(), "part of a compact text does not parse");
  require(compact_of(parsed.value()) == text, "part of a compact text is not compact");
  explore(parsed.value(), budget);
}

void check_array(const Value& array, const std::string& compact, int& budget) {
  const std::vector<std::string_view> elements = compact_elements(compact);
  const Value first = array.first();
  if (elements.empty()) {
    require(first.is_null() && first.text() == "null", "first() of an empty array is not absent");
    return;
  }
  require(compact_of(first) == elements.front(), "first() differs from element 0 of the compact text");
  explore(first, budget);
  for (std::size_t i = 1; i < elements.size() && budget > 0; ++i) {
    explore_text(elements[i], budget);
  }
}

void check_object(const Value& object, const std::string& compact, int& budget) {
  const std::vector<Member> members = compact_members(compact);
  std::vector<std::string> keys;
  // Longer than every key, so no member has it.
  std::string missing = "\x7f";
  for (const Member& member : members) {
    keys.push_back(member.key);
    missing += member.key;
  }
  std::sort(keys.begin(), keys.end());
  require(std::adjacent_find(keys.begin(), keys.end()) == keys.end(), "a key twice in compact text");
  const Value absent = object.get(missing);
  require(absent.kind() == Kind::null && absent.text() == "null", "get() of a missing key is not absent");
  for (const Member& member : members) {
    if (budget <= 0) {
      return;
    }
    const Value found = object.get(member.key);
    require(compact_of(found) == member.value, "get() differs from the member in the compact text");
    explore(found, budget);
  }
}

// Checks one value and, within the budget, the values inside it.
void explore(const Value& value, int& budget) {
  --budget;
  const std::string text = value.text();
  require(is_valid_utf8(text), "text() is not UTF-8");
  const Kind kind = value.kind();
  require(value.is_null() == (kind == Kind::null), "is_null() disagrees with kind()");
  require(value.is_true() == (kind == Kind::boolean && text == "true"), "is_true() disagrees with text()");
  if (kind != Kind::object) {
    require(value.get("").is_null() && value.get("a").is_null(), "get() of a non-object is not absent");
  }
  if (kind != Kind::array) {
    require(value.first().is_null(), "first() of a non-array is not absent");
  }
  switch (kind) {
    case Kind::null:
      require(text == "null", "text() of null");
      return;
    case Kind::boolean:
      require(text == "true" || text == "false", "text() of a boolean");
      return;
    case Kind::number:
    case Kind::string:
      return;
    case Kind::array:
    case Kind::object:
      break;
  }
  Expected<Value, Error> again = json::parse(text);
  require(again.has_value(), "compact text does not parse");
  require(again.value().kind() == kind, "compact text parses to another kind");
  require(again.value().text() == text, "compact text of the compact text differs");
  if (budget <= 0) {
    return;
  }
  if (kind == Kind::array) {
    check_array(value, text, budget);
  } else {
    check_object(value, text, budget);
  }
}

void check_top_level(std::string_view input, const Value& value) {
  const std::string_view token = trimmed(input);
  const Kind kind = value.kind();
  switch (token.front()) {
    case '"': {
      require(kind == Kind::string, "a string of another kind");
      // The characters written back as JSON read as the same characters.
      const std::string text = value.text();
      const std::string again = canonical_string(text);
      Expected<Value, Error> parsed = json::parse(again);
      require(parsed.has_value() && parsed.value().text() == text, "a string does not survive quoting");
      break;
    }
    case '[':
      require(kind == Kind::array, "an array of another kind");
      break;
    case '{':
      require(kind == Kind::object, "an object of another kind");
      break;
    case 't':
    case 'f':
    case 'n':
      require(value.text() == token, "a literal not as written");
      break;
    default:
      require(kind == Kind::number && value.text() == token, "a number not as written");
      break;
  }
  int budget = values_per_input;
  explore(value, budget);
}

}  // namespace
}  // namespace ondrel::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondrel;
  const std::string_view input = fuzz::as_text(data, size);
  // The reader's callers check UTF-8 first; nothing else ever reaches it.
  if (!is_valid_utf8(input)) {
    return 0;
  }
  try {
    Expected<json::Value, Error> parsed = json::parse(input);
    if (parsed.has_value()) {
      fuzz::check_top_level(input, parsed.value());
    } else {
      fuzz::check_refusal(input, parsed.error().message());
    }
  } catch (...) {
    fuzz::require(false, "the reader threw");
  }
  return 0;
}
