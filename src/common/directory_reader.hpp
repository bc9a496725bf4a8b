#pragma once

#include <string>
#include <vector>

#include "common/unique_fd.hpp"

namespace ondrel {

// One directory, opened once and read through its descriptor: its entries
// and the regular files in it. Never through a shell, so any number of
// entries is fine.
class DirectoryReader {
 public:
  // A missing or unreadable directory reads as empty: callers that search
  // directories treat both as "nothing there".
  explicit DirectoryReader(const std::string& path);
  // The directory name in directory, never through a link at that name.
  DirectoryReader(int directory, const std::string& name);

  // The names in the directory, without "." and "..", in the order the
  // file system gives them.
  // complete, when given, tells whether the whole listing was read (no
  // failure to open or read it).
  [[nodiscard]] std::vector<std::string> entry_names(bool* complete = nullptr) const;

  // Opens name for reading only when it is a regular file, deciding on the
  // file itself before anything is opened for reading (open_regular_file of
  // regular_file.hpp): a FIFO or a device is never opened, and swapping the
  // entry after the check gains nothing. follow_links says whether a
  // symbolic link at the name leads to its target or is refused. An invalid
  // descriptor when the entry is anything else or cannot be opened.
  [[nodiscard]] UniqueFd open_regular_file(const std::string& name, bool follow_links) const;

  // The directory's descriptor, for the *at calls of a reader that looks at
  // its entries itself (inspect_file); -1 when it could not be opened.
  [[nodiscard]] int descriptor() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

}  // namespace ondrel
