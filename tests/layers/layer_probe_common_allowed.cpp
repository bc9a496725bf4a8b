// common sees its own headers.
#include "common/shell.hpp"
#include "common/system_calls.hpp"

namespace ondrel {
int layer_probe_common_allowed();
int layer_probe_common_allowed() { return static_cast<int>(kept_output_limit > 0); }
}  // namespace ondrel
