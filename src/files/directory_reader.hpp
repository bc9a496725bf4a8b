#pragma once

#include <string>
#include <utility>
#include <vector>

#include "errors/expected.hpp"
#include "errors/system_error.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// One name of a listing and the type of file that the listing gave for it
// (a DT_ value of <dirent.h>; DT_UNKNOWN where the file system tells none).
// The type is what stood there when the directory was read: only where
// nobody else can change the directory may it stand for a later look.
struct DirectoryEntry {
  std::string name;
  unsigned char type;
};

// A listing that failed part of the way: why, and the entries read before.
struct PartialEntries {
  SystemError error;
  std::vector<DirectoryEntry> entries_read;
};

using Entries = Expected<std::vector<DirectoryEntry>, PartialEntries>;

// One directory, opened once and read through its descriptor. Never through
// a shell, so any number of entries is fine.
class DirectoryReader {
 public:
  // The directory at path, following links.
  [[nodiscard]] static sys::Result<DirectoryReader> open(const std::string& path);
  // The directory name in directory, never through a link at that name.
  [[nodiscard]] static sys::Result<DirectoryReader> open(int directory, const std::string& name);

  // The entries of the directory, without "." and "..", in the order the
  // file system gives them, read straight from the directory's descriptor
  // as far as it was not read before; a failure to list it keeps what was
  // read.
  [[nodiscard]] Entries entries() const;

  // The directory's descriptor, for the *at calls of a reader that looks at
  // its entries itself (inspect_file).
  [[nodiscard]] int descriptor() const { return fd_.get(); }

 private:
  explicit DirectoryReader(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

// The entries that a listing read, whether it read them all or failed part
// of the way: for searches that count what they could not read as nothing
// there.
[[nodiscard]] std::vector<DirectoryEntry> entries_read(Entries listing);

}  // namespace ondrel
