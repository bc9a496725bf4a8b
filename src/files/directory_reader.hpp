#pragma once

#include <string>
#include <utility>
#include <vector>

#include "errors/expected.hpp"
#include "errors/system_error.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// A listing that failed part of the way: why, and the names read before.
struct PartialListing {
  SystemError error;
  std::vector<std::string> names_read;
};

using Listing = Expected<std::vector<std::string>, PartialListing>;

// One directory, opened once and read through its descriptor. Never through
// a shell, so any number of entries is fine.
class DirectoryReader {
 public:
  // The directory at path, following links.
  [[nodiscard]] static sys::Result<DirectoryReader> open(const std::string& path);
  // The directory name in directory, never through a link at that name.
  [[nodiscard]] static sys::Result<DirectoryReader> open(int directory, const std::string& name);

  // The names in the directory, without "." and "..", in the order the
  // file system gives them; a failure to list it keeps what was read.
  [[nodiscard]] Listing entry_names() const;

  // The directory's descriptor, for the *at calls of a reader that looks at
  // its entries itself (inspect_file).
  [[nodiscard]] int descriptor() const { return fd_.get(); }

 private:
  explicit DirectoryReader(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

// The names that a listing read, whether it read them all or failed part of
// the way: for searches that count what they could not read as nothing there.
[[nodiscard]] std::vector<std::string> names_read(Listing listing);

}  // namespace ondrel
