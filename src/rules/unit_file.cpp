/*
 * Scans a unit file's text line by line up to the first line that is neither blank nor a comment,
 * which alone decides whether the text passes.
 */
#include "rules/unit_file.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "text/utf8.hpp"

namespace ondrel {
namespace {

std::string_view without_leading_blanks(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

}  // namespace

Expected<void, Error> check_unit_file_shape(std::string_view contents) {
  // NUL is valid UTF-8, so it needs a test of its own.
  if (contents.find('\0') != std::string_view::npos || !is_valid_utf8(contents)) {
    return Unexpected(Error("it is not a unit file: it is not UTF-8 text"));
  }
  std::size_t number = 0;
  for (std::size_t start = 0; start < contents.size();) {
    const std::size_t end = std::min(contents.find('\n', start), contents.size());
    const std::string_view line = without_leading_blanks(contents.substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.empty() || line == "\r" || line.starts_with('#') || line.starts_with(';')) {
      continue;
    }
    if (line.starts_with('[')) {
      return {};
    }
    return Unexpected(
        Error("it is not a unit file: line " + std::to_string(number) + " comes before any [section] header"));
  }
  // Empty text ends here too, as the loop never runs.
  return Unexpected(Error("it is not a unit file: it has no [section] header"));
}

}  // namespace ondrel
