#include "errors/system_error.hpp"

#include <array>
#include <cstring>

namespace ondrel {

std::string os_error_text(int error_number) {
  // The GNU strerror_r: a text of its own or one written into buffer, safe
  // on any thread (the tests run the code on several).
  std::array<char, 256> buffer{};
  const char* text = ::strerror_r(error_number, buffer.data(), buffer.size());
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace ondrel
