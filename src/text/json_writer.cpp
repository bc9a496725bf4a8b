/*
 * Builds compact JSON by appending to one string. Keys, values and opening brackets first pass
 * through separate(), which picks the comma from the stack in empty_ and the after_key_ flag;
 * closing brackets skip it.
 */
#include "text/json_writer.hpp"

#include "text/json.hpp"

namespace ondrel::json {

void Writer::separate() {
  // key() has already placed the comma for the pair, so its value takes none: the second pair in
  // {"a":1,"b":2} gets one before "b".
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) {
      out_ += ',';
    }
    empty_.back() = false;
  }
}

Writer& Writer::open(char bracket) {
  // Must precede the push, so that the comma is judged by the parent container.
  separate();
  out_ += bracket;
  empty_.push_back(true);
  return *this;
}

Writer& Writer::close(char bracket) {
  out_ += bracket;
  empty_.pop_back();
  return *this;
}

Writer& Writer::begin_object() { return open('{'); }
Writer& Writer::end_object() { return close('}'); }
Writer& Writer::begin_array() { return open('['); }
Writer& Writer::end_array() { return close(']'); }

Writer& Writer::key(std::string_view name) {
  separate();
  append_quoted(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  separate();
  append_quoted(out_, text);
  return *this;
}

Writer& Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::number(std::int64_t value) {
  separate();
  out_ += std::to_string(value);
  return *this;
}

}  // namespace ondrel::json
