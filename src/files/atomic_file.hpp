#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "errors/expected.hpp"
#include "files/file_modes.hpp"

namespace ondrel {

// What the writer appends to a file's name for its temporary file: a crash
// can leave one behind, and whoever cleans up knows it by this.
inline constexpr std::string_view temporary_suffix = ".ondrel";

// Puts contents at file_path so that a reader of the directory sees either
// the old file or the complete new one, never a part: the bytes go to a
// temporary file, which is given mode 0644, flushed (bytes and mode) and
// renamed over the target; then the directory is flushed, which makes the
// rename durable. The target is the flushed temporary itself, so nothing of
// it is left to flush after the rename. The temporary file
// is {temporary_directory}/{name}.ondrel, beside the target unless the
// caller names another directory of the same file system. No link is
// followed where it writes: both directories must be real ones, and whatever
// stands at the temporary's name (a leftover of an interrupted run, a planted
// link) is removed, not followed. A missing parent directory is created with
// mode 0755 (ensure_directory). The step tells every mode it came to give
// (the directories made and the temporary's 0644); a temporary whose writing
// failed stays, private. A failure says why in the error that it returns;
// one that followed another (the mode step that failed, the temporary that
// could not be removed) tells that one first.
[[nodiscard]] FileStep write_file_atomically(std::string_view file_path, std::string_view contents,
                                             std::string_view temporary_directory = {});

// Passes contents that may be copied; the error's message says why they
// must not be.
using ContentCheck = Expected<void, Error> (*)(std::string_view contents);

// Copies source to destination the same way, through destination +
// ".ondrel", when source (followed through links) is a file that root may
// trust: a regular file owned by root, writable by neither its group nor
// others, of at most 1 MiB, whose contents pass check (when one is given).
// The file's kind, owner, mode and size are decided on the file itself
// before it is opened for reading, so a FIFO or a device is never opened.
// The copy gets the source's mode masked with 0644 (no set-user-ID,
// set-group-ID, sticky or execute bit survives), without the group's or
// others' read bit where that bit does not let them read the source where it
// is (see reaching_read_bits): the copy never lets anyone read what they
// could not read at the source. Every failure is one error that names the
// source: "Refused to copy ..." with the reason for a refused one, "Failed
// to copy ..." with the system's error otherwise. Any failure leaves the
// destination untouched and removes the temporary file. The copy tells no
// mode: the system's error of the call that failed is all it says.
[[nodiscard]] Expected<void, Error> copy_file_atomically(std::string_view source, std::string_view destination,
                                                         ContentCheck check = nullptr);

}  // namespace ondrel
