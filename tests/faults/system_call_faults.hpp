#pragma once

// Faults injected in the process, at the tool's own wrappers of the system
// calls (system/system_calls.hpp). An executable that links
// system_call_faults.cpp gets its ondrel::sys wrappers in place of the
// tool's: each asks the plan whether this call fails and otherwise makes the
// real call through the plain wrapper (system/plain_system_calls.hpp), as the
// tool does. The shipped executable links only the plain wrappers, so it
// carries neither the plan nor a branch for it.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::test::faults {

// The wrappers that a plan can make fail: every one of system/system_calls.hpp,
// named as there.
enum class Call {
#define ONDREL_SYSTEM_CALL(result, name, ...) name,
#include "system/system_call_list.def"
};
std::string_view name_of(Call call);

// The calls of one kind that fail with error. A call works on a subject:
// the path it names (a name in a directory joined to the directory's path,
// a path under /proc/self/fd taken for the file it stands for), the path of
// the descriptor it is given ("pipe" for any pipe), the program that a spawn
// starts or a wait is for (the first word of its command line), or nothing
// (pipe2, poll, yield_processor, use_default_child_signal, raise_stack_limit).
// Among the calls with this subject (all of the kind when on is empty), the
// nth fails, and every one after it too when later_too.
struct PlannedFault {
  Call call;
  int error = 0;
  std::string on{};
  int nth = 1;
  bool later_too = false;
  // open_at: only the opens with all of these flags (a directory opened to
  // write into, say, has O_NOFOLLOW | O_DIRECTORY).
  int flags = 0;
};
void PrintTo(const PlannedFault& fault, std::ostream* os);

// Replaces the plan of this process; an empty plan lets every call through.
void set_fault_plan(std::vector<PlannedFault> faults);
// How many calls the plan has failed so far.
std::size_t injected_faults();

}  // namespace ondrel::test::faults
