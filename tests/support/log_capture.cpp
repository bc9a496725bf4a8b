#include "support/log_capture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ondrel::test {
namespace {

std::filesystem::path make_temp_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ondrel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

// Each call appends its argument count and its arguments, NUL-terminated, so
// that messages with newlines survive exactly.
constexpr std::string_view logger_script = R"(#!/bin/bash
printf '%s\0' "$#" "$@" >> "$ONDREL_UNIT_LOG"
)";

}  // namespace

void write_text_file(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TempDir::TempDir() : path_(make_temp_directory()) {}
TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything removable again: tests set restrictive modes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      ::chmod(entry.path().c_str(), 0700);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

LogCapture::LogCapture() : directory_(make_temp_directory()), record_(directory_ / "log.records") {
  const char* path = std::getenv("PATH");
  saved_path_ = path != nullptr ? path : "";
  add_command("logger", logger_script);
  ::setenv("ONDREL_UNIT_LOG", record_.c_str(), 1);
  ::setenv("PATH", (directory_.string() + ":" + saved_path_).c_str(), 1);
}

LogCapture::~LogCapture() {
  ::setenv("PATH", saved_path_.c_str(), 1);
  ::unsetenv("ONDREL_UNIT_LOG");
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void LogCapture::add_command(const std::string& name, std::string_view script) {
  const std::filesystem::path file = directory_ / name;
  write_text_file(file, script);
  ::chmod(file.c_str(), 0755);
}

std::vector<LogLine> LogCapture::take() {
  const std::string records = read_text_file(record_);
  std::filesystem::remove(record_);
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < records.size()) {
    const std::size_t end = records.find('\0', start);
    fields.push_back(records.substr(start, end - start));
    start = end + 1;
  }
  std::vector<LogLine> lines;
  for (std::size_t i = 0; i < fields.size();) {
    const std::size_t count = std::stoul(fields[i]);
    // logger -t ondrel -p N MESSAGE
    if (count != 5 || fields[i + 1] != "-t" || fields[i + 2] != "ondrel" || fields[i + 3] != "-p") {
      throw std::runtime_error("unexpected logger call");
    }
    lines.push_back(LogLine{std::stoi(fields[i + 4]), fields[i + 5]});
    i += count + 1;
  }
  return lines;
}

std::vector<std::string> LogCapture::take_messages() {
  std::vector<std::string> messages;
  for (LogLine& line : take()) {
    messages.push_back(std::move(line.message));
  }
  return messages;
}

}  // namespace ondrel::test
