#pragma once

#include <string>
#include <utility>
#include <vector>

#include "log/syslog.hpp"

namespace ondrel {

// The lines of work done ahead of its turn, kept to be told when its turn
// comes: while keep_lines_of runs the work, every line that the work gives
// to syslog_message on this thread lands here, in order, instead of in the
// log. tell() hands them on to the log as they came; lines never told go
// with the object, as the work they tell of turned out not to count.
class HeldLines {
 public:
  HeldLines() = default;
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;
  HeldLines(HeldLines&&) = delete;
  HeldLines& operator=(HeldLines&&) = delete;
  ~HeldLines() = default;

  template <typename Work>
  decltype(auto) keep_lines_of(Work&& work) {
    const Holding holding(*this);
    return std::forward<Work>(work)();
  }

  // Logs the kept lines, once.
  void tell();

 private:
  // Puts this thread's lines into one HeldLines for as long as it lives,
  // and gives them back to where they went before.
  class Holding {
   public:
    explicit Holding(HeldLines& into);
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;
    Holding(Holding&&) = delete;
    Holding& operator=(Holding&&) = delete;
    ~Holding();

   private:
    HeldLines* previous_holder_;
  };

  friend bool held_on_this_thread(Priority priority, std::string_view message);

  std::vector<std::pair<Priority, std::string>> lines_;
};

// Keeps the line in the HeldLines that holds this thread's lines, if any:
// whether it did. syslog_message asks it first.
[[nodiscard]] bool held_on_this_thread(Priority priority, std::string_view message);

}  // namespace ondrel
