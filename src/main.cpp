#include <exception>
#include <span>

#include "front_end.hpp"
#include "records/exit_status.hpp"

int main(int argc, char** argv) {
  try {
    return ondrel::run_front_end(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
  } catch (...) {
    // Only running out of memory can get here. Nothing else can be trusted
    // to work then, not even logging, so the status alone tells.
    return ondrel::exit_code(ondrel::Status::out_of_memory);
  }
}
