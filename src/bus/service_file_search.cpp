#include "bus/service_file_search.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "files/directory_reader.hpp"
#include "files/listed_file.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {
namespace {

constexpr std::string_view name_key = "Name";
constexpr std::string_view service_suffix = claim_names::activation_suffix;

// Reads lines piece by piece as the bus daemon reads its activation files,
// one character at a time, remembering only where in "Name = NAME" the line
// stands: blanks may stand around the key, the "=" and the value, and a
// line ends at a line feed or a carriage return. As before, the value ends
// at a second "=" too. A file of any size or line length is judged in
// constant memory.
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

bool file_declares(const SearchedDirectory& directory, const DirectoryEntry& entry, std::string_view dbus_name) {
  // Decided on the file itself before it is opened for reading: a FIFO or
  // a device is never opened (open_listed_entry).
  const sys::Result<ListedEntry> file = open_listed_entry(directory, entry, /*follow_links=*/true);
  if (!file.has_value() || !S_ISREG(file.value().status.st_mode)) {
    return false;
  }
  const int fd = file.value().readable.get();
  const auto size = static_cast<std::size_t>(std::max<off_t>(file.value().status.st_size, 0));
  NameLineMatcher matcher(dbus_name);
  std::array<char, 16384> piece;  // not zeroed: read fills what counts
  std::size_t total = 0;
  for (;;) {
    const sys::Result<std::size_t> count = sys::read(fd, piece.data(), piece.size());
    if (!count.has_value() || count.value() == 0) {
      // A read error ends the file as it stands, as a reader of a failing
      // file would have seen it.
      return matcher.finish();
    }
    matcher.feed(std::string_view(piece.data(), count.value()));
    total += count.value();
    if (short_read_ends_file(count.value(), piece.size(), total, size)) {
      return matcher.finish();
    }
  }
}

}  // namespace

bool text_declares(std::string_view text, std::string_view dbus_name) {
  NameLineMatcher matcher(dbus_name);
  matcher.feed(text);
  return matcher.finish();
}

std::optional<std::string> service_file_declaring(std::string_view dbus_name,
                                                  const std::vector<std::string>& more_directories) {
  const OwnDescriptors own;
  std::vector<std::string> directories(system_service_directories.begin(), system_service_directories.end());
  directories.insert(directories.end(), more_directories.begin(), more_directories.end());
  for (const std::string& path : directories) {
    // A directory that is missing or cannot be opened holds nothing found.
    const sys::Result<DirectoryReader> reader = DirectoryReader::open(path);
    if (!reader.has_value()) {
      continue;
    }
    const SearchedDirectory directory(reader.value().descriptor(), own);
    for (const DirectoryEntry& entry : entries_read(reader.value().entries())) {
      if (is_service_file_name(entry.name) && file_declares(directory, entry, dbus_name)) {
        return path + "/" + entry.name;
      }
    }
  }
  return std::nullopt;
}

}  // namespace ondrel
