#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::json {

// A JSON text written one value at a time, compact, in the order of the
// calls: a key before every value inside an object, none inside an array.
// The caller keeps the nesting right; the writer puts the commas and the
// quotes. Strings must be UTF-8 text; they are written as append_quoted
// (json.hpp) writes them.
class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& string(std::string_view text);
  Writer& boolean(bool value);
  Writer& null();
  Writer& number(std::int64_t value);

  [[nodiscard]] const std::string& text() const { return out_; }

 private:
  // Before a value or a key: the comma that separates it from the one before.
  void separate();
  Writer& open(char bracket);
  Writer& close(char bracket);

  std::string out_;
  // One per open container: whether it holds nothing yet.
  std::vector<bool> empty_;
  bool after_key_ = false;
};

}  // namespace ondrel::json
