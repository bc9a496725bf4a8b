// Our JSON reader against a well-kept one (nlohmann/json, used only by the
// tests and the fuzzer of the reader). Both must accept or both refuse every text, and the values that
// both read must agree as trees: strings by their bytes, numbers by value,
// objects by their keys (the last of a duplicate counts for both) and
// arrays element by element. The texts are the public JSON test suite and a
// fixed sequence of generated texts, valid ones and broken variants of them.
// Where our documented rules differ from the other reader's, the difference
// is counted under its class below; any other difference fails the test.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "text/json.hpp"
#include "text/utf8.hpp"

namespace ondrel {
namespace {

using Theirs = nlohmann::json;

// ---------------------------------------------------------------------------
// The classes of difference that our rules explain (docs/JSON.md, "Compared
// with another reader").

enum class Difference : std::uint8_t { depth_limit, byte_order_mark, nul_byte, number_overflow };

struct KnownDifference {
  Difference difference;
  const char* name;
  const char* reason;
};

constexpr std::array<KnownDifference, 4> known_differences{{
    {Difference::depth_limit, "depth limit",
     "we refuse a non-empty array or object opened inside 512 open ones; the other reader has no limit"},
    {Difference::byte_order_mark, "byte order mark",
     "the other reader skips a UTF-8 byte order mark before the text; U+FEFF is not whitespace for us"},
    {Difference::nul_byte, "NUL byte after the value",
     "the other reader takes a NUL byte outside a string for the end of the text; for us it is a character "
     "that cannot stand there"},
    {Difference::number_overflow, "number beyond a double",
     "the other reader converts numbers and refuses one whose value overflows a double; we check numbers "
     "against the grammar only and keep them as written"},
}};

// ---------------------------------------------------------------------------
// Reading a text both ways.

struct OurReading {
  bool accepted = false;
  std::string error;  // when refused: "not UTF-8" or the reader's error text
  json::Value value;
};

// As a manifest is read: the UTF-8 check, then the parse. The value refers
// into text.
OurReading read_ours(const std::string& text) {
  if (!is_valid_utf8(text)) {
    return {false, "not UTF-8", {}};
  }
  Expected<json::Value, Error> parsed = json::parse(text);
  if (!parsed.has_value()) {
    return {false, parsed.error().message(), {}};
  }
  return {true, "", parsed.value()};
}

// Records why the other reader refused a text, without exceptions.
class ErrorOnly : public nlohmann::json_sax<Theirs> {
 public:
  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
  bool string(string_t& /*value*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return true; }
  bool start_object(std::size_t /*elements*/) override { return true; }
  bool key(string_t& /*value*/) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t /*elements*/) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) override {
    error_id = error.id;
    return false;
  }
  int error_id = 0;
};

struct TheirReading {
  bool accepted = false;
  int error_id = 0;  // when refused: the other reader's error number
  Theirs value;
};

TheirReading read_theirs(const std::string& text) {
  TheirReading reading;
  reading.value = Theirs::parse(text, nullptr, /*allow_exceptions=*/false);
  reading.accepted = !reading.value.is_discarded();
  if (!reading.accepted) {
    ErrorOnly errors;
    (void)Theirs::sax_parse(text, &errors);
    reading.error_id = errors.error_id;
  }
  return reading;
}

// ---------------------------------------------------------------------------
// Comparing the trees. Our Value gives element 0 and members by key; the
// other elements and the list of keys come from our compact text as the
// other reader reads it, so that nothing here walks that text itself.

bool fail(std::string& why, const std::string& text) {
  why = text;
  return false;
}

bool numbers_agree(const std::string& ours, const Theirs& theirs, std::string& why) {
  if (theirs.is_number_integer()) {
    // Only a number without fraction or exponent is an integer there, and
    // both write integers the same way, but for "-0".
    const std::string integer = ours == "-0" ? "0" : ours;
    return integer == theirs.dump() || fail(why, "integer " + ours + " vs " + theirs.dump());
  }
  // Both sides round the decimal text to the nearest double.
  const double value = std::strtod(ours.c_str(), nullptr);
  const double their_value = theirs.get<double>();
  return (value == their_value && std::signbit(value) == std::signbit(their_value)) ||
         fail(why, "number " + ours + " vs " + theirs.dump());
}

// written is our compact text of ours as the other reader reads it (for an
// array or an object; any value for the rest): text() is taken once per
// text, so that deep values cost time in proportion to size times depth and
// no more.
bool trees_agree(const json::Value& ours, const Theirs& written, const Theirs& theirs, std::string& why);

// The other reader's reading of our compact text of ours; discarded when
// it refuses the text or when the text holds a key twice in one object,
// which a canonical text never does.
Theirs written_by_us(const json::Value& ours) {
  std::size_t keys = 0;
  const auto count_keys = [&keys](int /*depth*/, Theirs::parse_event_t event, Theirs& /*parsed*/) {
    keys += event == Theirs::parse_event_t::key ? 1 : 0;
    return true;
  };
  Theirs written = Theirs::parse(ours.text(), count_keys, /*allow_exceptions=*/false);
  const auto keys_held = [](const Theirs& tree, const auto& self) -> std::size_t {
    std::size_t held = tree.is_object() ? tree.size() : 0;
    if (tree.is_structured()) {
      for (const Theirs& inner : tree) {
        held += self(inner, self);
      }
    }
    return held;
  };
  return written.is_discarded() || keys_held(written, keys_held) == keys ? written : Theirs(Theirs::value_t::discarded);
}

bool arrays_agree(const json::Value& ours, const Theirs& written, const Theirs& theirs, std::string& why) {
  if (written.size() != theirs.size() || ours.element_count() != theirs.size()) {
    return fail(why, "array of " + std::to_string(written.size()) + " (" + std::to_string(ours.element_count()) +
                         " counted) vs " + std::to_string(theirs.size()));
  }
  if (written.empty()) {
    return ours.first().is_null() || fail(why, "first() of an empty array");
  }
  if (!trees_agree(ours.first(), written.front(), theirs.front(), why)) {
    return false;
  }
  // The other elements: as the other reader writes them, read again by our
  // reader.
  for (std::size_t i = 1; i < written.size(); ++i) {
    const std::string text = written[i].dump();
    Expected<json::Value, Error> element = json::parse(text);
    if (!element.has_value()) {
      return fail(why, "our reader refuses the other reader's text " + text);
    }
    const Theirs element_written = written_by_us(element.value());
    if (!trees_agree(element.value(), element_written, theirs[i], why)) {
      return false;
    }
  }
  return true;
}

bool objects_agree(const json::Value& ours, const Theirs& written, const Theirs& theirs, std::string& why) {
  if (written.size() != theirs.size()) {
    return fail(why, "object of " + std::to_string(written.size()) + " keys vs " + std::to_string(theirs.size()));
  }
  for (const auto& [key, value] : written.items()) {
    const auto found = theirs.find(key);
    if (found == theirs.end()) {
      return fail(why, "key " + Theirs(key).dump() + " only in ours");
    }
    if (!trees_agree(ours.get(key), value, *found, why)) {
      return false;
    }
  }
  return true;
}

bool trees_agree(const json::Value& ours, const Theirs& written, const Theirs& theirs, std::string& why) {
  const bool structured = ours.kind() == json::Kind::array || ours.kind() == json::Kind::object;
  if (structured && written.is_discarded()) {
    return fail(why, "our compact text is no canonical JSON to the other reader: " + ours.text());
  }
  switch (ours.kind()) {
    case json::Kind::null:
      return theirs.is_null() || fail(why, "null vs " + theirs.dump());
    case json::Kind::boolean:
      return (theirs.is_boolean() && ours.is_true() == theirs.get<bool>()) ||
             fail(why, ours.text() + " vs " + theirs.dump());
    case json::Kind::number:
      return (theirs.is_number() && numbers_agree(ours.text(), theirs, why)) ||
             fail(why, why.empty() ? "number " + ours.text() + " vs " + theirs.dump() : why);
    case json::Kind::string:
      return (theirs.is_string() && ours.text() == theirs.get_ref<const std::string&>()) ||
             fail(why, "string " + Theirs(ours.text()).dump(-1, ' ', false, Theirs::error_handler_t::replace) +
                           " vs " + theirs.dump());
    case json::Kind::array:
      return (theirs.is_array() && arrays_agree(ours, written, theirs, why)) ||
             fail(why, why.empty() ? "array vs " + theirs.dump() : why);
    case json::Kind::object:
      return (theirs.is_object() && objects_agree(ours, written, theirs, why)) ||
             fail(why, why.empty() ? "object vs " + theirs.dump() : why);
  }
  return fail(why, "unknown kind");
}

bool values_agree(const json::Value& ours, const Theirs& theirs, std::string& why) {
  const bool structured = ours.kind() == json::Kind::array || ours.kind() == json::Kind::object;
  return trees_agree(ours, structured ? written_by_us(ours) : Theirs(), theirs, why);
}

// ---------------------------------------------------------------------------
// The verdict on one text.

enum class Verdict : std::uint8_t { both_accept, both_refuse, known, unexplained };

struct Comparison {
  Verdict verdict = Verdict::unexplained;
  Difference difference = Difference::depth_limit;  // for Verdict::known
  std::string why;                                  // for Verdict::unexplained
};

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// The other reader's error number for a number that overflows a double.
constexpr int their_number_overflow = 406;

Comparison compare(const std::string& text) {
  const OurReading ours = read_ours(text);
  const TheirReading theirs = read_theirs(text);
  Comparison result;
  if (ours.accepted && theirs.accepted) {
    std::string why;
    if (values_agree(ours.value, theirs.value, why)) {
      result.verdict = Verdict::both_accept;
    } else {
      result.why = "values differ: " + why;
    }
    return result;
  }
  if (!ours.accepted && !theirs.accepted) {
    result.verdict = Verdict::both_refuse;
    return result;
  }
  if (!ours.accepted && ours.error == "Exceeded depth limit") {
    result = {Verdict::known, Difference::depth_limit, ""};
    return result;
  }
  if (!ours.accepted && text.starts_with(byte_order_mark)) {
    // Explained if the text after the mark fares as the whole did there.
    const Comparison rest = compare(text.substr(byte_order_mark.size()));
    if (rest.verdict != Verdict::unexplained) {
      result = {Verdict::known, Difference::byte_order_mark, ""};
      return result;
    }
  }
  if (!ours.accepted && text.find('\0') != std::string::npos) {
    // Explained if the text before the NUL fares as the whole did there.
    const Comparison before = compare(text.substr(0, text.find('\0')));
    if (before.verdict != Verdict::unexplained) {
      result = {Verdict::known, Difference::nul_byte, ""};
      return result;
    }
  }
  if (ours.accepted && theirs.error_id == their_number_overflow) {
    result = {Verdict::known, Difference::number_overflow, ""};
    return result;
  }
  result.why = ours.accepted ? "only ours accepts (their error " + std::to_string(theirs.error_id) + ")"
                             : "only theirs accepts (ours: " + ours.error + ")";
  return result;
}

// Counts over many texts; prints the figures and the first few unexplained
// differences.
class Tally {
 public:
  explicit Tally(std::string what) : what_(std::move(what)) {}

  void add(const std::string& text, std::string_view name = {}) {
    const Comparison comparison = compare(text);
    ++compared_;
    switch (comparison.verdict) {
      case Verdict::both_accept:
        ++both_accept_;
        break;
      case Verdict::both_refuse:
        ++both_refuse_;
        break;
      case Verdict::known:
        ++known_[comparison.difference];
        break;
      case Verdict::unexplained:
        if (unexplained_.size() < 10) {
          const std::string label = name.empty() ? shown(text) : std::string(name);
          unexplained_.push_back(label + ": " + comparison.why);
        }
        ++unexplained_count_;
        break;
    }
  }

  void report() const {
    std::cout << what_ << ": " << compared_ << " texts compared, " << both_accept_ << " accepted by both with equal "
              << "values, " << both_refuse_ << " refused by both\n";
    for (const KnownDifference& known : known_differences) {
      const auto found = known_.find(known.difference);
      std::cout << "  known difference \"" << known.name << "\": " << (found == known_.end() ? 0 : found->second)
                << "\n";
    }
    std::cout << "  unexplained differences: " << unexplained_count_ << "\n";
    for (const std::string& line : unexplained_) {
      std::cout << "    " << line << "\n";
    }
  }

  [[nodiscard]] std::size_t compared() const { return compared_; }
  [[nodiscard]] std::size_t unexplained() const { return unexplained_count_; }
  [[nodiscard]] std::size_t count(Difference difference) const {
    const auto found = known_.find(difference);
    return found == known_.end() ? 0 : found->second;
  }
  [[nodiscard]] std::size_t both_accept() const { return both_accept_; }

 private:
  static std::string shown(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, 120)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20U || byte >= 0x7FU) {
        static constexpr std::string_view hex = "0123456789abcdef";
        out += "\\x";
        out += hex[byte >> 4U];
        out += hex[byte & 0x0FU];
      } else {
        out += c;
      }
    }
    return text.size() > 120 ? out + "..." : out;
  }

  std::string what_;
  std::size_t compared_ = 0;
  std::size_t both_accept_ = 0;
  std::size_t both_refuse_ = 0;
  std::map<Difference, std::size_t> known_;
  std::size_t unexplained_count_ = 0;
  std::vector<std::string> unexplained_;
};

// ---------------------------------------------------------------------------
// Generated texts. The sequence is fixed: mt19937_64 is the same everywhere,
// and no standard distribution (whose results may differ) is used.

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // A text that is valid JSON, but for rare deliberate faults (a lone
  // surrogate, a raw control character, a wrong whitespace character).
  std::string text() {
    std::string out;
    if (percent(1)) {
      out += byte_order_mark;
    }
    out += whitespace();
    if (percent(2)) {
      out += deep_value();
    } else {
      out += value(0);
    }
    out += whitespace();
    return out;
  }

  // One change at a random place: most of them break the text.
  std::string mutated(std::string text) {
    using namespace std::string_view_literals;
    static constexpr std::string_view inserted =
        "{}[],:\"\\/0123456789-+.eEtrufalsn \t\n\r\x01\x1f\x7f\xc3\xa9\xed\xa0\x80\xef\xbb\xbf\0"sv;
    const std::size_t at = below(text.size() + 1);
    switch (below(6)) {
      case 0:
        if (at < text.size()) {
          text.erase(at, 1);
        }
        break;
      case 1:
        text.insert(at, 1, inserted[below(inserted.size())]);
        break;
      case 2:
        if (at < text.size()) {
          text[at] = inserted[below(inserted.size())];
        }
        break;
      case 3:
        text.resize(at);
        break;
      case 4: {
        const std::size_t length = below(8) + 1;
        text.insert(at, text.substr(below(text.size() + 1), length));
        break;
      }
      default:
        if (at + 1 < text.size()) {
          std::swap(text[at], text[at + 1]);
        }
        break;
    }
    return text;
  }

 private:
  std::uint64_t below(std::uint64_t bound) { return random_() % bound; }
  bool percent(std::uint64_t chance) { return below(100) < chance; }

  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& choices) {
    return choices[below(N)];
  }

  std::string whitespace() {
    static constexpr std::array<std::string_view, 4> allowed{" ", "\t", "\n", "\r"};
    static constexpr std::array<std::string_view, 4> refused{"\v", "\f", "\xC2\xA0", "\xE2\x80\x83"};
    std::string out;
    if (percent(1)) {
      out += pick(refused);
    }
    while (percent(30)) {
      out += pick(allowed);
    }
    return out;
  }

  std::string value(int depth) {
    const std::uint64_t roll = below(depth > 5 ? 6 : 9);
    switch (roll) {
      case 0:
        return "null";
      case 1:
        return percent(50) ? "true" : "false";
      case 2:
      case 3:
        return number();
      case 4:
      case 5:
        return string();
      case 6:
      case 7:
        return array(depth + 1);
      default:
        return object(depth + 1);
    }
  }

  std::string elements(int depth, bool members) {
    std::string out;
    const std::uint64_t count = below(6);
    for (std::uint64_t i = 0; i < count; ++i) {
      if (i > 0) {
        out += whitespace() + "," + whitespace();
      }
      if (members) {
        out += key() + whitespace() + ":" + whitespace();
      }
      out += value(depth);
    }
    return out;
  }

  std::string array(int depth) { return "[" + whitespace() + elements(depth, false) + whitespace() + "]"; }
  std::string object(int depth) { return "{" + whitespace() + elements(depth, true) + whitespace() + "}"; }

  // Few keys, so that duplicates are common; some are the same key written
  // with and without escapes.
  std::string key() {
    static constexpr std::array<std::string_view, 12> keys{
        "\"a\"",      "\"\\u0061\"",  "\"b\"", "\"\"",      "\"appName\"", "\"app\\u004eame\"",
        "\"\\u00e9\"", "\"\xC3\xA9\"", "\"a b\"", "\"\\ud834\\udd1e\"", "\"\\u0000\"", "\"\\\"\""};
    return percent(80) ? std::string(pick(keys)) : string();
  }

  // Up to about 530 open containers around a small value: both sides of
  // the depth limit.
  std::string deep_value() {
    const std::uint64_t depth = 500 + below(30);
    std::string open;
    std::string close;
    for (std::uint64_t i = 0; i < depth; ++i) {
      if (percent(50)) {
        open += "[";
        close.insert(0, "]");
      } else {
        open += "{\"k\":";
        close.insert(0, "}");
      }
    }
    return open + value(6) + close;
  }

  std::string digits(std::uint64_t count, bool leading_zero_allowed) {
    std::string out;
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto lowest = (i == 0 && !leading_zero_allowed) ? 1U : 0U;
      out += static_cast<char>('0' + lowest + below(10 - lowest));
    }
    return out;
  }

  std::string number() {
    std::string out = percent(30) ? "-" : "";
    out += percent(20) ? "0" : digits(percent(10) ? below(25) + 1 : below(6) + 1, false);
    if (percent(30)) {
      out += "." + digits(below(18) + 1, true);
    }
    if (percent(25)) {
      out += percent(50) ? "e" : "E";
      out += percent(30) ? "+" : (percent(40) ? "-" : "");
      out += digits(percent(5) ? below(4) + 3 : below(2) + 1, true);
    }
    return out;
  }

  // A code point as raw UTF-8, as the other reader writes it: its escape,
  // read by that reader, so that no encoder of ours makes the input.
  static std::string utf8(std::uint32_t code_point) {
    const auto escape = [](std::uint32_t unit) {
      // Room for any unsigned value: g++ 14 at -Os cannot tell that a unit
      // has four hex digits at most, and warns of a truncation otherwise.
      std::array<char, 11> text{};
      std::snprintf(text.data(), text.size(), "\\u%04x", static_cast<unsigned>(unit));
      return std::string(text.data());
    };
    std::string escaped = "\"";
    if (code_point < 0x10000U) {
      escaped += escape(code_point);
    } else {
      const std::uint32_t offset = code_point - 0x10000U;
      escaped += escape(0xD800U + (offset >> 10U)) + escape(0xDC00U + (offset & 0x3FFU));
    }
    return Theirs::parse(escaped + "\"").get<std::string>();
  }

  std::string hex4(std::uint32_t unit) {
    static constexpr std::string_view lower = "0123456789abcdef";
    static constexpr std::string_view upper = "0123456789ABCDEF";
    const std::string_view digits_of = percent(50) ? lower : upper;
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += digits_of[(unit >> static_cast<unsigned>(shift)) & 0xFU];
    }
    return out;
  }

  std::uint32_t scalar_value() {
    switch (below(4)) {
      case 0:
        return static_cast<std::uint32_t>(0x20 + below(0x60));
      case 1:
        return static_cast<std::uint32_t>(0x80 + below(0x780));
      case 2: {
        const auto unit = static_cast<std::uint32_t>(0x800 + below(0xF800));
        return unit >= 0xD800U && unit <= 0xDFFFU ? unit - 0x1000U : unit;
      }
      default:
        return static_cast<std::uint32_t>(0x10000 + below(0x100000));
    }
  }

  std::string string() {
    static constexpr std::array<std::string_view, 8> escapes{"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"};
    std::string out = "\"";
    const std::uint64_t pieces = below(8);
    for (std::uint64_t i = 0; i < pieces; ++i) {
      const std::uint64_t roll = below(100);
      if (roll < 40) {
        out += static_cast<char>('a' + below(26));
      } else if (roll < 55) {
        out += pick(escapes);
      } else if (roll < 70) {
        out += utf8(scalar_value());
      } else if (roll < 80) {
        const std::uint32_t code_point = scalar_value();
        if (code_point < 0x10000U) {
          out += hex4(code_point);
        } else {
          const std::uint32_t offset = code_point - 0x10000U;
          out += hex4(0xD800U + (offset >> 10U)) + hex4(0xDC00U + (offset & 0x3FFU));
        }
      } else if (roll < 85) {
        out += hex4(static_cast<std::uint32_t>(below(0x20)));  // an escaped control character
      } else if (roll < 87) {
        // A surrogate that is not half of a pair.
        const auto high = static_cast<std::uint32_t>(0xD800 + below(0x400));
        const auto low = static_cast<std::uint32_t>(0xDC00 + below(0x400));
        switch (below(4)) {
          case 0:
            out += hex4(high);
            break;
          case 1:
            out += hex4(low);
            break;
          case 2:
            out += hex4(high) + "\\n";
            break;
          default:
            out += hex4(low) + hex4(high);
            break;
        }
      } else if (roll < 88) {
        out += static_cast<char>(below(0x20));  // a raw control character
      } else {
        out += ' ';
      }
    }
    return out + "\"";
  }

  std::mt19937_64 random_;
};

// ---------------------------------------------------------------------------

std::string read_file(const std::filesystem::path& path) {
  std::string content(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return content;
}

TEST(JsonDifferential, AgreesOnTheJsonTestSuite) {
  Tally tally("JSON test suite");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ONDREL_JSON_SUITE_DIR)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    tally.add(read_file(file), file.filename().string());
  }
  tally.report();
  EXPECT_EQ(tally.compared(), 318U);
  EXPECT_EQ(tally.unexplained(), 0U);
}

TEST(JsonDifferential, AgreesOnGeneratedTexts) {
  constexpr int valid_texts = 20000;
  constexpr int variants_per_text = 2;
  Generator generator(0x6f6e6472656cULL);
  Tally tally("generated texts");
  for (int i = 0; i < valid_texts; ++i) {
    const std::string text = generator.text();
    tally.add(text);
    for (int v = 0; v < variants_per_text; ++v) {
      tally.add(generator.mutated(text));
    }
  }
  tally.report();
  EXPECT_EQ(tally.unexplained(), 0U);
  // The generator reaches every class and agreement on real values.
  EXPECT_GT(tally.both_accept(), static_cast<std::size_t>(valid_texts) / 2);
  for (const KnownDifference& known : known_differences) {
    EXPECT_GT(tally.count(known.difference), 0U) << known.name;
  }
}

// The comparison itself tells values apart, so that agreement means something.
TEST(JsonDifferential, ComparisonSeesDifferentValues) {
  const auto agree = [](const std::string& ours_text, const std::string& their_text) {
    const OurReading ours = read_ours(ours_text);
    std::string why;
    return ours.accepted && values_agree(ours.value, Theirs::parse(their_text, nullptr, false), why);
  };
  EXPECT_TRUE(agree(R"({"a": [1, 2.5, "x\u0041"], "a": {"b": null}})", R"({"a": {"b": null}})"));
  EXPECT_TRUE(agree("[1E2, -0, 18446744073709551616]", "[100.0, 0, 1.8446744073709552e19]"));
  EXPECT_FALSE(agree("[1, 2]", "[1, 3]"));
  EXPECT_FALSE(agree("[1, 2]", "[1, 2, 3]"));
  EXPECT_FALSE(agree(R"({"a": 1, "b": 2})", R"({"a": 1})"));
  EXPECT_FALSE(agree(R"({"a": 1, "a": 2})", R"({"a": 1})"));
  EXPECT_FALSE(agree(R"(["x"])", R"(["y"])"));
  EXPECT_FALSE(agree("[-0.0]", "[0.0]"));
  EXPECT_FALSE(agree("[true]", "[1]"));
}

}  // namespace
}  // namespace ondrel
