#pragma once

#include "system/system_calls.hpp"

// The wrappers as they are, with nothing before them: the tool's ondrel::sys
// calls are these (system_calls.cpp), and the in-process fault tests hand
// them every call that their plan lets through. Nothing else calls them.
namespace ondrel::sys::plain {

#define ONDREL_SYSTEM_CALL(result, name, parameters, ...) [[nodiscard]] result name parameters;
#include "system/system_call_list.def"

}  // namespace ondrel::sys::plain
