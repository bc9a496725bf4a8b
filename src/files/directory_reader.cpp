#include "files/directory_reader.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "errors/try.hpp"
#include "system/system_calls.hpp"

namespace ondrel {

sys::Result<DirectoryReader> DirectoryReader::open(const std::string& path) {
  ONDREL_TRY_ASSIGN(UniqueFd fd, sys::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
  return DirectoryReader(std::move(fd));
}

sys::Result<DirectoryReader> DirectoryReader::open(int directory, const std::string& name) {
  ONDREL_TRY_ASSIGN(UniqueFd fd, sys::open_at(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  return DirectoryReader(std::move(fd));
}

namespace {

// One buffer of the kernel's records is read at a time; as much as the C
// library's own directory streams take.
constexpr std::size_t listing_buffer_size = std::size_t{32} * 1024;

// The entries of one buffer of records, without "." and "..".
void take_records(const char* records, std::size_t size, std::vector<DirectoryEntry>& entries) {
  for (std::size_t at = 0; at < size;) {
    const auto* record =
        reinterpret_cast<const dirent64*>(records + at);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    const std::string_view name = record->d_name;
    if (name != "." && name != "..") {
      entries.push_back(DirectoryEntry{std::string(name), record->d_type});
    }
    at += record->d_reclen;
  }
}

}  // namespace

Entries DirectoryReader::entries() const {
  std::vector<DirectoryEntry> entries;
  // The records are read through the directory's own descriptor, which
  // stays open for the *at calls on its files; no stream of the C library
  // (and no copy of the descriptor for it) is needed.
  const std::unique_ptr<char[]> records(new char[listing_buffer_size]);
  for (;;) {
    const sys::Result<std::size_t> count = sys::read_directory(fd_.get(), records.get(), listing_buffer_size);
    if (!count.has_value()) {
      return Unexpected(PartialEntries{count.error(), std::move(entries)});
    }
    if (count.value() == 0) {
      return entries;
    }
    take_records(records.get(), count.value(), entries);
  }
}

std::vector<DirectoryEntry> entries_read(Entries listing) {
  return listing.has_value() ? std::move(listing).value() : std::move(listing).error().entries_read;
}

}  // namespace ondrel
