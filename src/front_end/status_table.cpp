// Prints the table of exit statuses, one line per status: code, message and
// cause, separated by tabs. The documentation check and ./try read it, so
// that the meaning of a status has one source.

#include <cstdio>

#include "records/exit_status.hpp"

int main() {
  for (const ondrel::StatusEntry& entry : ondrel::status_table) {
    std::printf("%d\t%.*s\t%.*s\n", entry.code, static_cast<int>(entry.message.size()), entry.message.data(),
                static_cast<int>(entry.cause.size()), entry.cause.data());
  }
  return 0;
}
