// The utilities see their own headers.
#include "system/shell.hpp"
#include "system/system_calls.hpp"

namespace ondrel {
int layer_probe_utilities_allowed();
int layer_probe_utilities_allowed() { return static_cast<int>(kept_output_limit > 0); }
}  // namespace ondrel
