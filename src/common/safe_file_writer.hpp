#pragma once

#include <string_view>

namespace ondrel {

// Puts contents at file_path so that a reader of the directory sees either
// the old file or the complete new one, never a part: the bytes go to a
// temporary file, which is flushed, given mode 0644 and renamed over the
// target; then the directory and the target are flushed. Logs its own
// failures. A missing parent directory is created with mode 0755.
[[nodiscard]] bool write_file_atomically(std::string_view file_path, std::string_view contents);

// Copies source (a regular file or a link to one) to destination the same
// way, through destination + ".ondrel"; the copy gets the source's
// permission bits, set-user-ID, set-group-ID and sticky bits included. Any
// failure leaves the destination untouched and removes the temporary file.
// Logs nothing.
[[nodiscard]] bool copy_file_atomically(std::string_view source, std::string_view destination);

}  // namespace ondrel
