#include "bus/service_file_search.hpp"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "files/directory_listing.hpp"
#include "files/file_contents.hpp"

namespace ondrel {
namespace {

constexpr std::string_view name_key = "Name";
constexpr std::string_view service_suffix = claim_names::activation_suffix;

// Reads lines as the bus daemon reads its activation files, one character at
// a time, remembering only where in "Name = NAME" the line stands: blanks may
// stand around the key, the "=" and the value, and a line ends at a line
// feed or a carriage return. As before, the value ends at a second "=" too.
// Any number and length of lines is judged without a copy of any of them.
class NameLineMatcher {
 public:
  explicit NameLineMatcher(std::string_view dbus_name) : dbus_name_(dbus_name) {}

  void feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (state_ == State::other || state_ == State::value_ended) {
        // Nothing more of this line counts: on to its end, which is most
        // of what a service file is.
        at = line_end(bytes, at);
        if (at == std::string_view::npos) {
          return;
        }
      }
      take(bytes[at++]);
    }
  }

  // Judges a last line that has no line end.
  bool finish() {
    take('\n');
    return found_;
  }

 private:
  enum class State : unsigned char {
    line_start,
    key,
    before_equals,
    before_value,
    value,
    after_value,  // blanks after the whole name
    value_ended,  // a second "=" after the whole name: the rest is no part of it
    other,        // a line that declares nothing
  };

  static bool is_blank(char c) { return c == ' ' || c == '\t'; }

  // Where the first line feed or carriage return from at stands; npos when
  // the line goes on past bytes.
  static std::size_t line_end(std::string_view bytes, std::size_t at) {
    const std::string_view rest = bytes.substr(at);
    const void* feed = std::memchr(rest.data(), '\n', rest.size());
    const std::size_t length =
        feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - rest.data()) : rest.size();
    const void* carriage_return = std::memchr(rest.data(), '\r', length);
    if (carriage_return != nullptr) {
      return at + static_cast<std::size_t>(static_cast<const char*>(carriage_return) - rest.data());
    }
    return feed != nullptr ? at + length : std::string_view::npos;
  }

  void take(char c) {
    if (c == '\n' || c == '\r') {
      found_ = found_ || state_ == State::after_value || state_ == State::value_ended ||
               (state_ == State::value && matched_ == dbus_name_.size());
      state_ = State::line_start;
      matched_ = 0;
      return;
    }
    state_ = next(c);
  }

  State next(char c) {
    switch (state_) {
      case State::line_start:
        return is_blank(c) ? State::line_start : advance(State::key, name_key, c);
      case State::key:
        if (matched_ == name_key.size()) {
          return after_key(c);
        }
        return advance(State::key, name_key, c);
      case State::before_equals:
        return after_key(c);
      case State::before_value:
        if (is_blank(c)) {
          return State::before_value;
        }
        matched_ = 0;
        return advance(State::value, dbus_name_, c);
      case State::value:
        if (matched_ == dbus_name_.size()) {
          return after_name(c);
        }
        return advance(State::value, dbus_name_, c);
      case State::after_value:
        return after_name(c);
      case State::value_ended:
        return State::value_ended;
      case State::other:
        return State::other;
    }
    return State::other;
  }

  // Blanks before the line's end are no part of the value, and a second "="
  // ends it.
  static State after_name(char c) {
    if (is_blank(c)) {
      return State::after_value;
    }
    return c == '=' ? State::value_ended : State::other;
  }

  static State after_key(char c) {
    if (is_blank(c)) {
      return State::before_equals;
    }
    return c == '=' ? State::before_value : State::other;
  }

  // One more character of wanted, or a line that is not one.
  State advance(State state, std::string_view wanted, char c) {
    if (state == State::key && state_ == State::line_start) {
      matched_ = 0;
    }
    if (matched_ < wanted.size() && wanted[matched_] == c) {
      ++matched_;
      return state;
    }
    return State::other;
  }

  std::string_view dbus_name_;
  State state_ = State::line_start;
  std::size_t matched_ = 0;
  bool found_ = false;
};

bool is_service_file_name(std::string_view name) {
  return name.size() >= service_suffix.size() && name.ends_with(service_suffix) && !name.starts_with('.');
}

// Decided on the file itself before it is opened for reading: a FIFO or a
// device is never opened. A file that cannot be read counts as declaring
// nothing.
bool file_declares(const DirectoryListing& directory, const DirectoryEntry& entry, std::string_view dbus_name) {
  const sys::Result<LookedAtFile> file = directory.look_at(entry, Links::followed);
  if (!file.has_value() || !file.value().is_regular()) {
    return false;
  }
  const sys::Result<std::string> text = read_contents(file.value(), whole_file);
  return text.has_value() && text_declares(text.value(), dbus_name);
}

}  // namespace

bool text_declares(std::string_view text, std::string_view dbus_name) {
  NameLineMatcher matcher(dbus_name);
  matcher.feed(text);
  return matcher.finish();
}

std::optional<std::string> service_file_declaring(std::string_view dbus_name,
                                                  const std::vector<std::string>& more_directories) {
  std::vector<std::string> directories(system_service_directories.begin(), system_service_directories.end());
  directories.insert(directories.end(), more_directories.begin(), more_directories.end());
  for (const std::string& path : directories) {
    // A directory that is missing or cannot be opened holds nothing found.
    sys::Result<DirectoryListing> listing = DirectoryListing::open(path);
    if (!listing.has_value()) {
      continue;
    }
    while (const std::optional<DirectoryEntry> entry = listing.value().next()) {
      if (is_service_file_name(entry->name) && file_declares(listing.value(), *entry, dbus_name)) {
        return path + "/" + std::string(entry->name);
      }
    }
  }
  return std::nullopt;
}

}  // namespace ondrel
