#include "files/listed_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/directory_reader.hpp"
#include "files/regular_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace ondrel {
namespace {

using test::TempDir;

// What a look at an entry found: the type of file, and its text where it was
// opened for reading.
std::string seen(const sys::Result<ListedEntry>& entry) {
  if (!entry.has_value()) {
    return "error " + std::to_string(entry.error().number());
  }
  const mode_t type = entry.value().status.st_mode & S_IFMT;
  std::string what = "type " + std::to_string(type);
  if (entry.value().readable.valid()) {
    const sys::Result<std::string> text = read_beginning(entry.value().readable.get(), 16);
    what += text.has_value() ? " text " + text.value() : " unreadable";
  }
  return what;
}

// The listing's types, however old, change nothing of what is found: a type
// that no longer holds (a regular file turned into a link, a FIFO, a
// directory since the listing) is found out, and a FIFO is never read. In a
// directory that only root changes (a test run as root) the listing's types
// are taken first; elsewhere every entry is looked at by its name.
TEST(OpenListedEntry, FindsWhatAnEntryIsWhateverTypeTheListingGave) {
  TempDir dir;
  test::write_text_file(dir / "file", "text");
  std::filesystem::create_directory(dir / "directory");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_symlink(dir / "fifo", dir / "fifo-link");
  const sys::Result<DirectoryReader> reader = DirectoryReader::open(dir.path().string());
  ASSERT_TRUE(reader.has_value());

  const Entries listing = reader.value().entries();
  ASSERT_TRUE(listing.has_value());
  std::vector<std::pair<std::string, unsigned char>> listed;
  for (const DirectoryEntry& entry : listing.value()) {
    listed.emplace_back(entry.name, entry.type);
  }
  std::sort(listed.begin(), listed.end());
  const std::vector<std::pair<std::string, unsigned char>> expected{
      {"directory", DT_DIR}, {"fifo", DT_FIFO}, {"fifo-link", DT_LNK}, {"file", DT_REG}, {"link", DT_LNK}};
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].first, expected[i].first);
    // A file system may tell no types at all.
    EXPECT_TRUE(listed[i].second == expected[i].second || listed[i].second == DT_UNKNOWN) << listed[i].first;
  }

  const OwnDescriptors own;
  const SearchedDirectory searched(reader.value().descriptor(), own);
  for (const char* name : {"file", "directory", "fifo", "link", "fifo-link", "missing"}) {
    for (const bool follow_links : {true, false}) {
      const std::string by_name = seen(open_listed_entry(searched, name, follow_links));
      for (const unsigned char type : {DT_REG, DT_LNK, DT_DIR, DT_FIFO, DT_UNKNOWN}) {
        EXPECT_EQ(seen(open_listed_entry(searched, DirectoryEntry{name, type}, follow_links)), by_name)
            << name << " listed as " << static_cast<int>(type) << (follow_links ? ", links followed" : "");
      }
    }
  }
  EXPECT_EQ(seen(open_listed_entry(searched, "link", true)), "type " + std::to_string(S_IFREG) + " text text");
  EXPECT_EQ(seen(open_listed_entry(searched, "fifo-link", true)), "type " + std::to_string(S_IFIFO));
}

}  // namespace
}  // namespace ondrel
