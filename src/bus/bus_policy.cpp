#include "bus/bus_policy.hpp"

#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace ondrel {
namespace {

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// Where the element being read stands: only these places hold what counts.
enum class Place { outside, busconfig, policy, include_text, servicedir_text, other };

// The value of the attribute wanted; nullptr when the element has none.
const XML_Char* find_attribute(const XML_Char** attributes, std::string_view wanted) {
  for (const XML_Char** at = attributes; at[0] != nullptr && at[1] != nullptr; at += 2) {
    if (wanted == at[0]) {
      return at[1];
    }
  }
  return nullptr;
}

// The value, empty when the attribute is absent.
std::string_view attribute(const XML_Char** attributes, std::string_view wanted) {
  const XML_Char* value = find_attribute(attributes, wanted);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The reader's state across expat's callbacks. The callbacks run inside C
// code, through which no exception may pass: running out of memory there
// stops the parser and is rethrown once it has returned.
class Reader {
 public:
  explicit Reader(XML_Parser parser) : parser_(parser) {}

  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Reader*>(self)->guarded([&](Reader& r) { r.start(name, attributes); });
  }
  static void XMLCALL on_end(void* self, const XML_Char* /*name*/) {
    static_cast<Reader*>(self)->guarded([](Reader& r) { r.end(); });
  }
  static void XMLCALL on_text(void* self, const XML_Char* text, int length) {
    static_cast<Reader*>(self)->guarded([&](Reader& r) {
      if (r.here() == Place::include_text || r.here() == Place::servicedir_text) {
        r.path_.append(text, static_cast<std::size_t>(length));
      }
    });
  }

  [[nodiscard]] bool ran_out_of_memory() const { return out_of_memory_; }
  [[nodiscard]] bool not_a_bus_config() const { return not_a_bus_config_; }
  BusConfig& config() { return config_; }

 private:
  template <class Step>
  void guarded(const Step& step) {
    try {
      step(*this);
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
      (void)XML_StopParser(parser_, XML_FALSE);
    }
  }

  [[nodiscard]] Place here() const { return places_.empty() ? Place::outside : places_.back(); }

  void start(std::string_view name, const XML_Char** attributes) {
    places_.push_back(place_of(name, attributes));
    if (here() == Place::other && places_.size() == 1) {
      // The bus reads nothing but a <busconfig>.
      not_a_bus_config_ = true;
      (void)XML_StopParser(parser_, XML_FALSE);
    }
  }

  Place place_of(std::string_view name, const XML_Char** attributes) {
    switch (here()) {
      case Place::outside:
        return name == "busconfig" ? Place::busconfig : Place::other;
      case Place::busconfig:
        if (name == "policy") {
          policy_user_ = attribute(attributes, "user");
          return Place::policy;
        }
        if (name == "include" || name == "includedir") {
          return start_include(name == "includedir", attributes);
        }
        return name == "servicedir" ? Place::servicedir_text : Place::other;
      case Place::policy:
        if (name == "allow" || name == "deny") {
          add_rules(name == "allow", attributes);
        }
        return Place::other;
      case Place::include_text:
      case Place::servicedir_text:
      case Place::other:
        return Place::other;
    }
    return Place::other;
  }

  // An include that only a system with SELinux reads, or one relative to
  // SELinux's own root, is no policy of this bus's.
  Place start_include(bool directory, const XML_Char** attributes) {
    if (attribute(attributes, "if_selinux_enabled") == "yes" ||
        attribute(attributes, "selinux_root_relative") == "yes") {
      return Place::other;
    }
    include_ = BusConfigInclude{directory, attribute(attributes, "ignore_missing") == "yes", {}};
    return Place::include_text;
  }

  void add_rules(bool allows, const XML_Char** attributes) {
    for (const auto& [key, prefix] : {std::pair{"own", false}, std::pair{"own_prefix", true}}) {
      if (const XML_Char* value = find_attribute(attributes, key)) {
        config_.rules.push_back(OwnershipRule{allows, prefix, std::string(value), policy_user_});
      }
    }
  }

  void end() {
    if (here() == Place::include_text || here() == Place::servicedir_text) {
      std::string path(trimmed(path_));
      path_.clear();
      if (!path.empty() && here() == Place::include_text) {
        include_.path = std::move(path);
        config_.includes.push_back(std::move(include_));
      } else if (!path.empty()) {
        config_.service_directories.push_back(std::move(path));
      }
      include_ = {};
    }
    places_.pop_back();
  }

  XML_Parser parser_;
  std::vector<Place> places_;
  std::string policy_user_;
  BusConfigInclude include_;
  std::string path_;  // the text of the include or service directory being read
  BusConfig config_;
  bool out_of_memory_ = false;
  bool not_a_bus_config_ = false;
};

constexpr const XML_Char* bus_file_encoding = "UTF-8";

// The line at which the parser stopped. expat 2.7 deprecates the older call
// for the one with a 64-bit result; older releases have only the older call.
std::uint64_t error_line(XML_Parser parser) {
#if defined(ONDREL_EXPAT_HAS_LINE_NUMBER64)
  return XML_GetCurrentLineNumber64(parser);
#else
  return XML_GetCurrentLineNumber(parser);
#endif
}

}  // namespace

Expected<BusConfig, Error> parse_bus_config(std::string_view text) {
  using Result = Expected<BusConfig, Error>;
  // expat takes an int length; the callers' files are far smaller.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return Result::failure(Error("too large"));
  }
  // One parser for every file that a thread reads, reset before each: a
  // search reads many small files, and making a parser anew for each was
  // most of what reading one cost. A reset parser is as a new one (handlers,
  // user data, state and settings cleared; the hash salt drawn anew).
  //
  // The bus reads every file as UTF-8, as the external protocol's encoding,
  // which overrides whatever the file's XML declaration says: a file that
  // declares windows-1252 or UTF-16 in 8-bit text counts for the bus, and
  // for us, as the UTF-8 it is; bytes that are not UTF-8 make it not
  // well-formed for both. Only a UTF-16 byte order mark, or "<" in UTF-16,
  // at its start still has the parser read UTF-16, the bus's parser too.
  thread_local const Parser parser(XML_ParserCreate(bus_file_encoding));
  if (!parser || XML_ParserReset(parser.get(), bus_file_encoding) != XML_TRUE) {
    throw std::bad_alloc();
  }
  // No handler for external entities is set, so none is ever loaded, and
  // parameter entities are not parsed: the text alone is read.
  (void)XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  Reader reader(parser.get());
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), &Reader::on_start, &Reader::on_end);
  XML_SetCharacterDataHandler(parser.get(), &Reader::on_text);
  const XML_Status status = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
  if (reader.ran_out_of_memory()) {
    throw std::bad_alloc();
  }
  if (reader.not_a_bus_config()) {
    return Result::failure(Error("the root element is not <busconfig>"));
  }
  if (status != XML_STATUS_OK) {
    return Result::failure(Error("line " + std::to_string(error_line(parser.get())) + ": " +
                                 XML_ErrorString(XML_GetErrorCode(parser.get()))));
  }
  return std::move(reader.config());
}

namespace {

// Whether a value quoted at text[at] is dbus_name, a prefix of it made of
// whole elements, or a name below it (dbus_name and a dot first). Beyond
// what it shares with the name, a value above it or the name itself can
// only end there: a name holds no quote.
bool covering_value_at(std::string_view text, std::size_t at, std::string_view dbus_name) {
  const char quote = text[at];
  const std::string_view value = text.substr(at + 1);
  const std::size_t limit = std::min(value.size(), dbus_name.size());
  std::size_t shared = 0;
  while (shared < limit && value[shared] == dbus_name[shared]) {
    ++shared;
  }
  if (shared == 0 || shared == value.size()) {
    return false;
  }
  if (shared == dbus_name.size()) {
    return value[shared] == quote || value[shared] == '.';
  }
  return value[shared] == quote && dbus_name[shared] == '.';
}

// The bytes that marks_of judges; every other byte it passes over.
bool is_marker(char c) { return c == '\0' || c == '&' || c == '<' || c == '"' || c == '\''; }

// What the marker at text[at] could make the text hold: a NUL or a reference
// anything, an include both a rule and a <servicedir>, a tag that declares
// attributes a rule, a <servicedir> tag a <servicedir>, a quote that opens a
// covering value a rule. Most quotes open or close values that begin
// otherwise than the name: the first character sorts them out.
TextMarks marks_at(std::string_view text, std::size_t at, std::string_view dbus_name) {
  switch (text[at]) {
    case '<': {
      const std::string_view after = text.substr(at + 1);
      if (after.starts_with("include")) {
        return {true, true};
      }
      return {after.starts_with("!ATTLIST"), after.starts_with("servicedir")};
    }
    case '"':
    case '\'':
      return {at + 1 < text.size() && !dbus_name.empty() && text[at + 1] == dbus_name.front() &&
                  covering_value_at(text, at, dbus_name),
              false};
    default:
      return {true, true};  // NUL or "&"
  }
}

// Adds what the marker at text[at] could make the text hold to marks; true
// once the text could hold both.
bool add_marks_at(TextMarks& marks, std::string_view text, std::size_t at, std::string_view dbus_name) {
  const TextMarks found = marks_at(text, at, dbus_name);
  marks.may_bear_on = marks.may_bear_on || found.may_bear_on;
  marks.may_name_service_directory = marks.may_name_service_directory || found.may_name_service_directory;
  return marks.may_bear_on && marks.may_name_service_directory;
}

#if defined(__SSE2__)
// The places in 16 bytes at once that marks_at must judge, one bit a byte:
// every NUL and "&", a "<" only before "i", "!" or "s", a quote only before
// the name's first character; the loop below it judges the same bytes one
// at a time. What it buys: 0.24 against 1.1 µs a policy file of 1.4 KiB,
// 9 ms of a validate among 10,000 of them and 2 % of one among 3,000.
class MarkerScan {
 public:
  static constexpr std::size_t block_size = 16;

  explicit MarkerScan(char name_front) : name_front_(_mm_set1_epi8(name_front)) {}

  // The bits of the 16 bytes at block; the byte after them must be there too.
  [[nodiscard]] unsigned places(const char* block) const {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));     // NOLINT
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));  // NOLINT
    const __m128i always = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, amp_));
    const __m128i tag_start =
        _mm_or_si128(_mm_cmpeq_epi8(next, i_), _mm_or_si128(_mm_cmpeq_epi8(next, bang_), _mm_cmpeq_epi8(next, s_)));
    const __m128i tag = _mm_and_si128(_mm_cmpeq_epi8(bytes, lt_), tag_start);
    const __m128i value = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, dq_), _mm_cmpeq_epi8(bytes, sq_)),
                                        _mm_cmpeq_epi8(next, name_front_));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(always, _mm_or_si128(tag, value))));
  }

 private:
  __m128i name_front_;
  __m128i amp_ = _mm_set1_epi8('&');
  __m128i lt_ = _mm_set1_epi8('<');
  __m128i i_ = _mm_set1_epi8('i');
  __m128i bang_ = _mm_set1_epi8('!');
  __m128i s_ = _mm_set1_epi8('s');
  __m128i dq_ = _mm_set1_epi8('"');
  __m128i sq_ = _mm_set1_epi8('\'');
};
#endif

}  // namespace

TextMarks marks_of(std::string_view text, std::string_view dbus_name) {
  TextMarks marks;
  std::size_t at = 0;
#if defined(__SSE2__)
  // The vector scan takes quotes only before the name's first character;
  // without a name, the loop below judges every byte.
  if (!dbus_name.empty()) {
    const MarkerScan scan(dbus_name.front());
    for (; at + MarkerScan::block_size < text.size(); at += MarkerScan::block_size) {
      for (unsigned places = scan.places(text.data() + at); places != 0; places &= places - 1) {
        if (add_marks_at(marks, text, at + static_cast<std::size_t>(__builtin_ctz(places)), dbus_name)) {
          return marks;
        }
      }
    }
  }
#endif
  for (; at < text.size(); ++at) {
    if (is_marker(text[at]) && add_marks_at(marks, text, at, dbus_name)) {
      return marks;
    }
  }
  return marks;
}

bool may_bear_on(std::string_view text, std::string_view dbus_name) { return marks_of(text, dbus_name).may_bear_on; }

namespace {

// Whether name is above or the same as wider: wider itself, or wider and a
// dot first.
bool is_within(std::string_view name, std::string_view wider) {
  return name.starts_with(wider) && (name.size() == wider.size() || name[wider.size()] == '.');
}

}  // namespace

bool rule_covers(const OwnershipRule& rule, std::string_view dbus_name) {
  if (rule.name.empty() || rule.name == "*") {
    return false;
  }
  // dbus-broker lets whoever own="N" names own every name below N too, as
  // own_prefix="N" does on both buses. So a rule on a name above the claim
  // reaches it, whichever attribute, and a rule on a name below it does
  // too: the claim's own own="N" would let its user own that name.
  return is_within(dbus_name, rule.name) || is_within(rule.name, dbus_name);
}

std::vector<std::string> users_granted_ownership(const BusConfig& config) {
  std::vector<std::string> users;
  for (const OwnershipRule& rule : config.rules) {
    const std::string& user = rule.policy_user;
    if (rule.allows && !user.empty() && user != "root" && std::find(users.begin(), users.end(), user) == users.end()) {
      users.push_back(user);
    }
  }
  return users;
}

}  // namespace ondrel
