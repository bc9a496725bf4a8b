#include "text/json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "text/hex_digit.hpp"
#include "text/utf8.hpp"

// The reader is lazy: parse() checks the whole text once and keeps nothing but
// a view of the top-level value. Lookups walk the text again when they are
// asked for; since it is known to be valid by then, they only need to tell
// strings and brackets apart.

namespace ondrel::json {
namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint8_t byte_of(char c) { return static_cast<std::uint8_t>(c); }


bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800U && unit <= 0xDBFFU; }

bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00U && unit <= 0xDFFFU; }

// Bytes in the UTF-8 sequence that the given lead byte starts.
std::size_t sequence_length(char lead) {
  const std::uint8_t b = byte_of(lead);
  if (b >= 0xF0U) {
    return 4;
  }
  if (b >= 0xE0U) {
    return 3;
  }
  if (b >= 0xC0U) {
    return 2;
  }
  return 1;
}

// Past the bytes from at on that stand in a string as they are: anything but
// the quote, the backslash and the control characters. Most of a string is
// such bytes.
std::size_t skip_plain_string_bytes(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] != '"' && text[at] != '\\' && byte_of(text[at]) >= 0x20U) {
    ++at;
  }
  return at;
}

// ---------------------------------------------------------------------------
// The validating pass.

enum class Failure { unexpected_character, unexpected_end, depth_exceeded, broken_surrogate };

// Checks a whole text against the grammar in one pass. Its only memory is the
// fixed stack of open non-empty containers.
class Validator {
 public:
  explicit Validator(std::string_view text) : text_(text) {}

  // True when the text is one valid JSON value with nothing but whitespace
  // around it.
  bool run() {
    skip_whitespace();
    if (at_end()) {
      return fail_end();
    }
    const std::size_t begin = pos_;
    if (!read_value()) {
      return false;
    }
    top_level_ = text_.substr(begin, pos_ - begin);
    skip_whitespace();
    return at_end() || fail_character();
  }

  [[nodiscard]] std::string_view top_level() const { return top_level_; }

  [[nodiscard]] std::string error_text() const {
    switch (failure_) {
      case Failure::unexpected_end:
        return "Unexpected end of JSON";
      case Failure::depth_exceeded:
        return "Exceeded depth limit";
      case Failure::broken_surrogate:
        return "Failed to parse UTF-8 bytes";
      case Failure::unexpected_character:
        break;
    }
    return unexpected_character_text();
  }

 private:
  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }

  void skip_whitespace() {
    while (!at_end() && is_whitespace(text_[pos_])) {
      ++pos_;
    }
  }

  bool fail(Failure failure) {
    failure_ = failure;
    return false;
  }
  bool fail_end() { return fail(Failure::unexpected_end); }
  // The character at the current position cannot stand there.
  bool fail_character() { return fail(Failure::unexpected_character); }

  // Line and column are worked out only here, so the good path never counts.
  [[nodiscard]] std::string unexpected_character_text() const {
    const std::string_view before = text_.substr(0, pos_);
    const auto line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t last_line_feed = before.rfind('\n');
    const std::size_t line_start = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
    const std::size_t column = count_characters(before.substr(line_start)) + 1;
    const std::string_view character = text_.substr(pos_, sequence_length(text_[pos_]));
    std::string message = "Unexpected character: ";
    message.append(character);
    message += " at (" + std::to_string(line) + ":" + std::to_string(column) + ")";
    return message;
  }

  // Reads one complete value with everything nested in it. Nesting is kept on
  // an explicit stack, not the call stack, so that hostile depth costs nothing.
  bool read_value() {
    for (;;) {
      skip_whitespace();
      if (at_end()) {
        return fail_end();
      }
      const char c = text_[pos_];
      if (c == '[' || c == '{') {
        const Step opened = open_container(c);
        if (opened == Step::failed) {
          return false;
        }
        if (opened == Step::element_follows) {
          continue;  // on to its first element
        }
      } else if (!read_scalar()) {
        return false;
      }
      // A value is complete: close what it completes, then go on with the
      // next element of the innermost open container, if there is one.
      for (Step after = Step::complete; after != Step::element_follows;) {
        if (depth_ == 0) {
          return true;
        }
        after = after_element();
        if (after == Step::failed) {
          return false;
        }
      }
    }
  }

  // What a step of a container's reading found: a failure (recorded), an
  // element that follows, or a container that is complete.
  enum class Step : unsigned char { failed, element_follows, complete };

  // then, when what it needed was read; else the failure recorded.
  static Step step_of(bool read, Step then) { return read ? then : Step::failed; }

  // At '[' or '{'. An empty container is complete at once and never counts
  // against the depth limit.
  Step open_container(char open) {
    ++pos_;
    skip_whitespace();
    if (at_end()) {
      (void)fail_end();
      return Step::failed;
    }
    const char close = open == '[' ? ']' : '}';
    if (text_[pos_] == close) {
      ++pos_;
      return Step::complete;
    }
    if (depth_ == max_open_containers) {
      (void)fail(Failure::depth_exceeded);
      return Step::failed;
    }
    open_[depth_++] = open;
    return step_of(open == '[' || read_key(), Step::element_follows);
  }

  // After an element of the innermost open container: a comma, after which
  // an element follows, or the closing bracket, which completes the
  // container.
  Step after_element() {
    skip_whitespace();
    if (at_end()) {
      (void)fail_end();
      return Step::failed;
    }
    const char open = open_[depth_ - 1];
    const char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      return step_of(open == '[' || read_key(), Step::element_follows);
    }
    if (c != (open == '[' ? ']' : '}')) {
      (void)fail_character();
      return Step::failed;
    }
    ++pos_;
    --depth_;
    return Step::complete;
  }

  // A member's key and the colon after it.
  bool read_key() {
    skip_whitespace();
    if (at_end()) {
      return fail_end();
    }
    if (text_[pos_] != '"') {
      return fail_character();
    }
    if (!read_string()) {
      return false;
    }
    skip_whitespace();
    if (at_end()) {
      return fail_end();
    }
    if (text_[pos_] != ':') {
      return fail_character();
    }
    ++pos_;
    return true;
  }

  bool read_scalar() {
    switch (text_[pos_]) {
      case '"':
        return read_string();
      case 't':
        return read_literal("true");
      case 'f':
        return read_literal("false");
      case 'n':
        return read_literal("null");
      default:
        break;
    }
    if (text_[pos_] == '-' || is_digit(text_[pos_])) {
      return read_number();
    }
    return fail_character();
  }

  // A literal fails at the first byte that differs from it.
  bool read_literal(std::string_view literal) {
    for (const char expected : literal) {
      if (at_end()) {
        return fail_end();
      }
      if (text_[pos_] != expected) {
        return fail_character();
      }
      ++pos_;
    }
    return true;
  }

  // One or more digits.
  bool read_digits() {
    if (at_end()) {
      return fail_end();
    }
    if (!is_digit(text_[pos_])) {
      return fail_character();
    }
    while (!at_end() && is_digit(text_[pos_])) {
      ++pos_;
    }
    return true;
  }

  // Numbers are only checked, never converted, so no size is too large.
  bool read_number() {
    if (text_[pos_] == '-') {
      ++pos_;
    }
    if (!at_end() && text_[pos_] == '0') {
      ++pos_;
      if (!at_end() && is_digit(text_[pos_])) {
        return fail_character();  // a leading zero
      }
    } else if (!read_digits()) {
      return false;
    }
    if (!at_end() && text_[pos_] == '.') {
      ++pos_;
      if (!read_digits()) {
        return false;
      }
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        ++pos_;
      }
      if (!read_digits()) {
        return false;
      }
    }
    return true;
  }

  // At the opening quote.
  bool read_string() {
    ++pos_;
    for (;;) {
      pos_ = skip_plain_string_bytes(text_, pos_);
      if (at_end()) {
        return fail_end();
      }
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') {
        return fail_character();  // a control character
      }
      if (!read_escape()) {
        return false;
      }
    }
  }

  // At a backslash inside a string.
  bool read_escape() {
    ++pos_;
    if (at_end()) {
      return fail_end();
    }
    switch (text_[pos_]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++pos_;
        return true;
      case 'u':
        ++pos_;
        return read_unicode_escape();
      default:
        return fail_character();
    }
  }

  // After "\u". A surrogate must come as a high one followed at once by an
  // escaped low one; anything else cannot be turned into UTF-8.
  bool read_unicode_escape() {
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) {
      return false;
    }
    if (is_low_surrogate(unit)) {
      return fail(Failure::broken_surrogate);
    }
    if (!is_high_surrogate(unit)) {
      return true;
    }
    if (at_end()) {
      return fail_end();
    }
    if (text_[pos_] != '\\') {
      return fail(Failure::broken_surrogate);
    }
    if (pos_ + 1 >= text_.size()) {
      ++pos_;
      return fail_end();
    }
    if (text_[pos_ + 1] != 'u') {
      return fail(Failure::broken_surrogate);
    }
    pos_ += 2;
    if (!read_hex4(unit)) {
      return false;
    }
    return is_low_surrogate(unit) || fail(Failure::broken_surrogate);
  }

  bool read_hex4(std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        return fail_end();
      }
      const int digit = hex_digit_value(text_[pos_]);
      if (digit < 0) {
        return fail_character();
      }
      unit = unit * 16U + static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view top_level_;
  Failure failure_ = Failure::unexpected_character;
  // The opening bracket of every open non-empty container, innermost last.
  std::array<char, max_open_containers> open_{};
  std::size_t depth_ = 0;
};

// ---------------------------------------------------------------------------
// Walking text that is known to be valid.

std::size_t skip_whitespace(std::string_view text, std::size_t at) {
  while (at < text.size() && is_whitespace(text[at])) {
    ++at;
  }
  return at;
}

// From an opening quote to just past the closing one: the first quote that
// is not escaped, that is, not preceded by an odd number of backslashes (the
// run of them ends at the opening quote at the latest). Other escapes need
// no look, so the search can step over them.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (;;) {
    at = text.find('"', at + 1);
    std::size_t backslashes = 0;
    while (text[at - 1 - backslashes] == '\\') {
      ++backslashes;
    }
    if (backslashes % 2 == 0) {
      return at + 1;
    }
  }
}

bool is_quote_or_bracket(char c) { return c == '"' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The first quote or bracket from at on; inside a container most bytes are
// neither.
std::size_t skip_to_quote_or_bracket(std::string_view text, std::size_t at) {
  while (at < text.size() && !is_quote_or_bracket(text[at])) {
    ++at;
  }
  return at;
}

// From the first byte of a value to just past its last.
std::size_t value_end(std::string_view text, std::size_t at) {
  const char first = text[at];
  if (first == '"') {
    return string_end(text, at);
  }
  if (first == '[' || first == '{') {
    std::size_t depth = 0;
    for (;;) {
      // A quote or bracket is taken at once (deep nesting is nothing else);
      // the bytes between them are stepped over.
      char c = text[at];
      if (!is_quote_or_bracket(c)) {
        at = skip_to_quote_or_bracket(text, at);
        c = text[at];
      }
      if (c == '"') {
        at = string_end(text, at);
        continue;
      }
      ++at;
      if (c == '[' || c == '{') {
        ++depth;
      } else if (--depth == 0) {
        return at;
      }
    }
  }
  // A number or a literal: it runs up to the next delimiter.
  while (at < text.size() && !is_whitespace(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}') {
    ++at;
  }
  return at;
}

// Calls visit(element) for every element of an array value.
template <typename Visit>
void for_each_element(std::string_view array, Visit visit) {
  std::size_t at = skip_whitespace(array, 1);
  if (array[at] == ']') {
    return;
  }
  for (;;) {
    const std::size_t end = value_end(array, at);
    visit(array.substr(at, end - at));
    at = skip_whitespace(array, end);
    if (array[at] == ']') {
      return;
    }
    at = skip_whitespace(array, at + 1);
  }
}

// Calls visit(raw_key, value) for every member of an object value, where
// raw_key is the key as written, without its quotes and escapes unresolved.
template <typename Visit>
void for_each_member(std::string_view object, Visit visit) {
  std::size_t at = skip_whitespace(object, 1);
  if (object[at] == '}') {
    return;
  }
  for (;;) {
    const std::size_t key_end = string_end(object, at);
    const std::string_view raw_key = object.substr(at + 1, key_end - at - 2);
    at = skip_whitespace(object, skip_whitespace(object, key_end) + 1);
    const std::size_t end = value_end(object, at);
    visit(raw_key, object.substr(at, end - at));
    at = skip_whitespace(object, end);
    if (object[at] == '}') {
      return;
    }
    at = skip_whitespace(object, at + 1);
  }
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  const auto put = [&out](std::uint32_t byte) { out += static_cast<char>(byte); };
  if (code_point < 0x80U) {
    put(code_point);
  } else if (code_point < 0x800U) {
    put(0xC0U | (code_point >> 6U));
    put(0x80U | (code_point & 0x3FU));
  } else if (code_point < 0x10000U) {
    put(0xE0U | (code_point >> 12U));
    put(0x80U | ((code_point >> 6U) & 0x3FU));
    put(0x80U | (code_point & 0x3FU));
  } else {
    put(0xF0U | (code_point >> 18U));
    put(0x80U | ((code_point >> 12U) & 0x3FU));
    put(0x80U | ((code_point >> 6U) & 0x3FU));
    put(0x80U | (code_point & 0x3FU));
  }
}

std::uint32_t hex4_at(std::string_view text, std::size_t at) {
  std::uint32_t unit = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    unit = unit * 16U + static_cast<std::uint32_t>(hex_digit_value(text[at + i]));
  }
  return unit;
}

// Appends the characters of a valid string's content (between the quotes)
// with its escapes resolved.
void append_decoded(std::string& out, std::string_view raw) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t backslash = raw.find('\\', at);
    out.append(raw.substr(at, backslash - at));
    if (backslash == std::string_view::npos) {
      return;
    }
    at = backslash + 2;
    switch (raw[backslash + 1]) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t code_point = hex4_at(raw, at);
        at += 4;
        if (is_high_surrogate(code_point)) {
          const std::uint32_t low = hex4_at(raw, at + 2);
          at += 6;
          code_point = 0x10000U + ((code_point - 0xD800U) << 10U) + (low - 0xDC00U);
        }
        append_utf8(out, code_point);
        break;
      }
      default:  // '"', '\\' and '/' stand for themselves
        out += raw[backslash + 1];
        break;
    }
  }
}

std::string decoded(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  append_decoded(out, raw);
  return out;
}

// A key as written matches when its decoded characters equal key exactly.
// Every escape is longer than what it stands for, so a key as written that
// is no longer than key matches only as it stands, without escapes; only a
// longer one has to be decoded, and only if it holds an escape.
bool key_matches(std::string_view raw_key, std::string_view key, std::string& scratch) {
  if (raw_key.size() <= key.size()) {
    return raw_key == key && raw_key.find('\\') == std::string_view::npos;
  }
  if (raw_key.find('\\') == std::string_view::npos) {
    return false;
  }
  scratch.clear();
  append_decoded(scratch, raw_key);
  return scratch == key;
}

void append_compact(std::string& out, std::string_view value);

void append_compact_array(std::string& out, std::string_view array) {
  out += '[';
  bool first = true;
  for_each_element(array, [&](std::string_view element) {
    if (!first) {
      out += ',';
    }
    first = false;
    append_compact(out, element);
  });
  out += ']';
}

// A key that occurs more than once is written once, where it last occurs,
// with its last value: the form matches what lookups see.
void append_compact_object(std::string& out, std::string_view object) {
  struct Member {
    std::string key;
    std::string_view value;
  };
  std::vector<Member> members;
  for_each_member(object, [&](std::string_view raw_key, std::string_view value) {
    members.push_back({decoded(raw_key), value});
  });
  // Sorting by key, stable, puts the last occurrence of each key at the end
  // of its run; this stays n log n whatever keys a hostile text chooses.
  std::vector<std::size_t> by_key(members.size());
  std::iota(by_key.begin(), by_key.end(), std::size_t{0});
  std::stable_sort(by_key.begin(), by_key.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].key < members[b].key; });
  std::vector<bool> is_last(members.size(), false);
  for (std::size_t i = 0; i < by_key.size(); ++i) {
    is_last[by_key[i]] = i + 1 == by_key.size() || members[by_key[i + 1]].key != members[by_key[i]].key;
  }
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!is_last[i]) {
      continue;
    }
    if (!first) {
      out += ',';
    }
    first = false;
    append_quoted(out, members[i].key);
    out += ':';
    append_compact(out, members[i].value);
  }
  out += '}';
}

// Nesting is at most max_open_containers deep in a text that passed parse(),
// so the recursion is bounded.
void append_compact(std::string& out, std::string_view value) {
  switch (value.front()) {
    case '"':
      append_quoted(out, decoded(value.substr(1, value.size() - 2)));
      break;
    case '[':
      append_compact_array(out, value);
      break;
    case '{':
      append_compact_object(out, value);
      break;
    default:  // numbers as written, and the literals
      out.append(value);
      break;
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view characters) {
  static constexpr std::string_view hex_digits = "0123456789abcdef";
  out += '"';
  for (const char c : characters) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte_of(c) < 0x20U) {
          out += "\\u00";
          out += hex_digits[byte_of(c) >> 4U];
          out += hex_digits[byte_of(c) & 0x0FU];
        } else {
          out += c;
        }
        break;
    }
  }
  out += '"';
}


Kind Value::kind() const {
  if (token_.empty()) {
    return Kind::null;
  }
  switch (token_.front()) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '"':
      return Kind::string;
    case '[':
      return Kind::array;
    case '{':
      return Kind::object;
    default:
      return Kind::number;
  }
}

bool Value::is_null() const { return kind() == Kind::null; }

bool Value::is_true() const { return token_ == "true"; }

Value Value::get(std::string_view key) const {
  if (kind() != Kind::object) {
    return {};
  }
  std::string_view found;
  std::string scratch;
  for_each_member(token_, [&](std::string_view raw_key, std::string_view value) {
    if (key_matches(raw_key, key, scratch)) {
      found = value;
    }
  });
  return Value(found);
}

Value Value::first() const {
  if (kind() != Kind::array) {
    return {};
  }
  const std::size_t at = skip_whitespace(token_, 1);
  if (token_[at] == ']') {
    return {};
  }
  return Value(token_.substr(at, value_end(token_, at) - at));
}

std::size_t Value::element_count() const {
  if (kind() != Kind::array) {
    return 0;
  }
  std::size_t count = 0;
  for (std::size_t at = skip_whitespace(token_, 1); token_[at] != ']';) {
    ++count;
    at = skip_whitespace(token_, value_end(token_, at));
    if (token_[at] == ',') {
      at = skip_whitespace(token_, at + 1);
    }
  }
  return count;
}

std::string Value::text() const {
  switch (kind()) {
    case Kind::null:
      return "null";
    case Kind::string:
      return decoded(token_.substr(1, token_.size() - 2));
    case Kind::boolean:
    case Kind::number:
      return std::string(token_);
    case Kind::array:
    case Kind::object:
      break;
  }
  std::string out;
  append_compact(out, token_);
  return out;
}

Expected<Value, Error> parse(std::string_view text) {
  Validator validator(text);
  if (!validator.run()) {
    return Unexpected(Error(validator.error_text()));
  }
  return Value(validator.top_level());
}

}  // namespace ondrel::json
