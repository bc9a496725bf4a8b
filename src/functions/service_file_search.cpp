#include "functions/service_file_search.hpp"

#include <array>
#include <string>

#include "common/directory_reader.hpp"
#include "common/system_calls.hpp"
#include "common/unique_fd.hpp"

namespace ondrel {
namespace {

constexpr std::string_view name_key = "Name=";
constexpr std::string_view service_suffix = ".service";

// Reads lines piece by piece and remembers of each line only as much as the
// decision needs: the key, the name and the one character after it. A file
// of any size or line length is judged in constant memory.
class NameLineMatcher {
 public:
  explicit NameLineMatcher(std::string_view dbus_name) : dbus_name_(dbus_name) {}

  void feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\n') {
        end_line();
      } else if (line_.size() < wanted()) {
        line_ += c;
      }
    }
  }

  // Judges a last line that has no line feed.
  bool finish() {
    end_line();
    return found_;
  }

 private:
  [[nodiscard]] std::size_t wanted() const { return name_key.size() + dbus_name_.size() + 1; }

  void end_line() {
    const std::string_view line = line_;
    if (line.starts_with(name_key) && line.substr(name_key.size()).starts_with(dbus_name_)) {
      // The value is the text up to the next "=": the name must end there
      // or at the line's end.
      const std::string_view rest = line.substr(name_key.size() + dbus_name_.size());
      found_ = found_ || rest.empty() || rest.front() == '=';
    }
    line_.clear();
  }

  std::string_view dbus_name_;
  std::string line_;
  bool found_ = false;
};

bool is_service_file_name(std::string_view name) {
  return name.size() >= service_suffix.size() && name.ends_with(service_suffix) && !name.starts_with('.');
}

bool file_declares(const DirectoryReader& directory, const std::string& name, std::string_view dbus_name) {
  const UniqueFd fd = directory.open_regular_file(name, /*follow_links=*/true);
  if (!fd.valid()) {
    return false;
  }
  NameLineMatcher matcher(dbus_name);
  std::array<char, 16384> piece;  // not zeroed: read fills what counts
  for (;;) {
    const sys::Result<std::size_t> count = sys::read(fd.get(), piece.data(), piece.size());
    if (!count.has_value() || count.value() == 0) {
      // A read error ends the file as it stands, as a reader of a failing
      // file would have seen it.
      return matcher.finish();
    }
    matcher.feed(std::string_view(piece.data(), count.value()));
  }
}

}  // namespace

bool text_declares(std::string_view text, std::string_view dbus_name) {
  NameLineMatcher matcher(dbus_name);
  matcher.feed(text);
  return matcher.finish();
}

bool service_file_declares(std::string_view dbus_name) {
  for (const std::string_view directory_view : system_service_directories) {
    const DirectoryReader directory{std::string(directory_view)};
    for (const std::string& name : directory.entry_names()) {
      if (is_service_file_name(name) && file_declares(directory, name, dbus_name)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace ondrel
