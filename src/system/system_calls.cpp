#include "system/system_calls.hpp"

#include "system/plain_system_calls.hpp"

// The tool's wrappers are the plain ones. The in-process fault tests link a
// file of their own in place of this one, whose wrappers first ask their
// plan; nothing of that plan is in the tool.
namespace ondrel::sys {

#define ONDREL_SYSTEM_CALL(result, name, parameters, ...) \
  result name parameters { return plain::name(__VA_ARGS__); }
#include "system/system_call_list.def"

}  // namespace ondrel::sys
