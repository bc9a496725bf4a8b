#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"
#include "errors/expected.hpp"

namespace ondrel {

// A mode that a step came to give (path, mode), whether or not giving it
// worked: whoever keeps the log says so at debug, before the step's failure.
struct ModeGiven {
  std::string path;
  mode_t mode = 0;

  bool operator==(const ModeGiven&) const = default;
};

// What a step that makes directories or writes a file did: every mode it came
// to give, in order, and whether it worked. The utilities log nothing; the
// caller tells both.
struct FileStep {
  std::vector<ModeGiven> modes;
  Expected<void, Error> result;
};

// Gives the file open at fd the permission bits mode, named shown_path in
// the error; the mode goes to that very file, whatever stands at the path.
// The error is "Failed to get metadata of {shown_path}: ..." or "Failed to
// set permission of {shown_path}: ...".
[[nodiscard]] Expected<void, Error> set_mode_of(int fd, std::string_view shown_path, mode_t mode);

// "0o644" for 0644: octal with the 0o prefix and no leading zeros.
[[nodiscard]] std::string format_mode(mode_t mode);

}  // namespace ondrel
