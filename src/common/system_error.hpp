#pragma once

#include <string>

namespace ondrel {

// "{description} (os error {number})", the form in which every message shows
// an operating-system error.
[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace ondrel
