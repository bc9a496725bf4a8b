#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::test {

struct LogLine {
  int priority = 0;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

// Puts a recording `logger` (and any other scripted command) first on PATH
// for the lifetime of the object, so that in-process tests see every log
// line that the code under test writes, and nothing reaches the real log.
class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  // Every line logged so far, in order; the record is emptied.
  std::vector<LogLine> take();
  // The messages only, at every priority.
  std::vector<std::string> take_messages();

  // Puts an executable script named name on PATH before the real commands.
  void add_command(const std::string& name, std::string_view script);

  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path record_;
  std::string saved_path_;
};

// A fresh empty directory for one test, removed with the object.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void write_text_file(const std::filesystem::path& path, std::string_view contents);
std::string read_text_file(const std::filesystem::path& path);

}  // namespace ondrel::test
