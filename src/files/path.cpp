/*
 * Splits a path by its text alone, without asking the file system. The results are views, so the
 * caller's characters must outlive them.
 */
#include "files/path.hpp"

namespace ondrel {
namespace {

// The path without trailing "/" and trailing "." components, which name
// nothing of their own. "/" stays "/".
std::string_view trim_end(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') {
      path.remove_suffix(1);
    }
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      // "a/./" shrinks to "a/." and then to "a"; "/." shrinks to nothing, which means the root.
      path.remove_suffix(2);
      if (path.empty()) {
        return "/";
      }
      continue;
    }
    return path;
  }
}

struct Split {
  std::string_view parent;
  std::string_view last;
};

std::optional<Split> split_last(std::string_view path) {
  path = trim_end(path);
  if (path.empty() || path == "/") {
    return std::nullopt;
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return Split{path.substr(0, 0), path};
  }
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') {
    parent.remove_suffix(1);
  }
  // "/usr" leaves nothing before its slash, so the parent is that slash; "a//b" gives "a".
  if (parent.empty()) {
    parent = path.substr(0, 1);  // the root
  }
  return Split{parent, path.substr(slash + 1)};
}

}  // namespace

std::optional<std::string_view> parent_path(std::string_view path) {
  const std::optional<Split> split = split_last(path);
  if (!split) {
    return std::nullopt;
  }
  return split->parent;
}

std::optional<std::string_view> file_name(std::string_view path) {
  const std::optional<Split> split = split_last(path);
  // "a/.." still has the parent "a", but ".." names no file of its own.
  if (!split || split->last == "..") {
    return std::nullopt;
  }
  return split->last;
}

}  // namespace ondrel
