#include "errors/system_error.hpp"

#include <cstring>

namespace ondrel {

std::string os_error_text(int error_number) {
  // strerror is fine here: the program is single-threaded.
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace ondrel
