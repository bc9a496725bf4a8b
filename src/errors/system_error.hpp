#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace ondrel {

// "{description} (os error {number})", the form in which every message shows
// an operating-system error.
[[nodiscard]] std::string os_error_text(int error_number);

// A failed system call: which call, on which path where there is one, and
// the error number it gave. The utilities turn it into the fixed texts that
// users see; text() is the "(os error N)" form that those texts end with.
class [[nodiscard]] SystemError {
 public:
  SystemError(std::string_view call, int number, std::string path = {})
      : call_(call), path_(std::move(path)), number_(number) {}

  [[nodiscard]] std::string_view call() const { return call_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] int number() const { return number_; }
  [[nodiscard]] std::string text() const { return os_error_text(number_); }
  // "openat /etc/dbus-1/system.d: Permission denied (os error 13)": the
  // call, its path where there is one, and the error, for a debug line.
  [[nodiscard]] std::string describe() const {
    std::string line(call_);
    if (!path_.empty()) line += " " + path_;
    return line + ": " + text();
  }

 private:
  std::string_view call_;  // a literal: the name of the call
  std::string path_;
  int number_;
};

}  // namespace ondrel
