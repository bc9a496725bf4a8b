#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ondrel::test {

// A fresh directory "{TMPDIR or /tmp}/{prefix}XXXXXX"; throws when none can
// be made.
[[nodiscard]] std::filesystem::path make_temp_directory(std::string_view prefix);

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

}  // namespace ondrel::test
