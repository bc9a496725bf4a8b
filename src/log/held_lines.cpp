#include "log/held_lines.hpp"

namespace ondrel {
namespace {

// The HeldLines that this thread's lines go to now, if any.
thread_local HeldLines* holder = nullptr;

}  // namespace

HeldLines::Holding::Holding(HeldLines& into) : previous_holder_(std::exchange(holder, &into)) {}

HeldLines::Holding::~Holding() { holder = previous_holder_; }

bool held_on_this_thread(Priority priority, std::string_view message) {
  if (holder == nullptr) {
    return false;
  }
  holder->lines_.emplace_back(priority, message);
  return true;
}

void HeldLines::tell() {
  for (const auto& [priority, message] : std::exchange(lines_, {})) {
    syslog_message(priority, message);
  }
}

}  // namespace ondrel
