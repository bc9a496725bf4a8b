#pragma once

// What the utilities hand up, in the terms the tests compare: the lines of a
// failure in the order its caller logs them, and the modes a step was about
// to give, in order.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "common/fs.hpp"

namespace ondrel::test {

// The failure's lines, those that came before it first.
inline std::vector<std::string> lines_of(const Error& error) {
  std::vector<std::string> lines;
  if (const Error* earlier = error.preceding()) {
    lines = lines_of(*earlier);
  }
  lines.push_back(error.message());
  return lines;
}

// The lines of a failed step; none for a success.
template <typename T>
std::vector<std::string> failure_lines(const Expected<T, Error>& result) {
  return result.has_value() ? std::vector<std::string>{} : lines_of(result.error());
}

using ModeSteps = std::vector<std::pair<std::string, mode_t>>;

// Records what a step tells its ModeTrace.
class ModeRecorder {
 public:
  [[nodiscard]] ModeTrace trace() {
    return [this](std::string_view path, mode_t mode) { steps_.emplace_back(std::string(path), mode); };
  }
  // Every mode told so far, in order; the record is emptied.
  ModeSteps take() { return std::exchange(steps_, {}); }

 private:
  ModeSteps steps_;
};

}  // namespace ondrel::test
