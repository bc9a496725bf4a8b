/*
 * Helpers with which tests prepare files and describe what they find on disk. entry_at takes a
 * snapshot of a path and builds links and regular files through link_entry and file_entry, so an
 * expected value made with those has the same shape as an observed one. summary and PrintTo turn a
 * snapshot into readable failure text.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <gtest/gtest.h>

namespace ondrel::test {

void write_text_file(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// An empty file gives an empty string, while a failed open or read gives nullopt; a directory
// opens but fails on the first read.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ::close(fd);
      return n == 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// A single write may take only part of the data, so the written prefix is dropped and the rest
// tried again. On false, some of the data may already be out.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Follows links, unlike entry_at, which describes the link itself.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777U;
}

// Pads to four digits, so 0644 gives "0644" and 02640 gives "2640".
std::string octal(mode_t bits) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(bits));
  return text.data();
}

std::string Entry::summary() const {
  switch (kind) {
    case Kind::absent:
      return "nothing";
    case Kind::file:
      return "file " + octal(mode);
    case Kind::directory:
      return "directory " + octal(mode);
    case Kind::link:
      return "link -> " + content;
    case Kind::other:
      return "other " + octal(mode);
  }
  return "?";
}

void PrintTo(const Entry& entry, std::ostream* os) {
  *os << entry.summary();
  if (entry.kind == Entry::Kind::file) {
    *os << " " << ::testing::PrintToString(entry.content);
  }
}

// Any lstat failure, not just a missing path, gives the default entry. A dangling link is still
// reported as a link.
Entry entry_at(const std::filesystem::path& path) {
  struct stat status {};
  if (path.empty() || ::lstat(path.c_str(), &status) != 0) {
    return {};
  }
  if (S_ISLNK(status.st_mode)) {
    std::error_code ec;
    return link_entry(std::filesystem::read_symlink(path, ec).string());
  }
  const mode_t bits = status.st_mode & 07777U;
  if (S_ISREG(status.st_mode)) {
    // Only regular files are read, since opening a FIFO could block the test.
    return file_entry(read_text_file(path).value_or("<unreadable>"), bits);
  }
  return Entry{S_ISDIR(status.st_mode) ? Entry::Kind::directory : Entry::Kind::other, bits, ""};
}

Entry file_entry(std::string_view content, mode_t mode) { return Entry{Entry::Kind::file, mode, std::string(content)}; }

Entry link_entry(std::string_view target) { return Entry{Entry::Kind::link, 0, std::string(target)}; }

// The umask is shared by the whole process, so nested guards must end in reverse order.
ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(previous_); }

// Every field must end in a null byte: "a\0b\0" gives a and b with complete true, while "a\0b"
// gives only a with complete false, the unfinished tail being dropped. Empty data counts as
// complete.
std::vector<std::string> split_nul_fields(std::string_view data, bool& complete) {
  std::vector<std::string> fields;
  while (!data.empty()) {
    const std::size_t end = data.find('\0');
    if (end == std::string_view::npos) {
      complete = false;
      return fields;
    }
    fields.emplace_back(data.substr(0, end));
    data.remove_prefix(end + 1);
  }
  complete = true;
  return fields;
}

}  // namespace ondrel::test
