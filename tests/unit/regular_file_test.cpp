#include "files/regular_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/directory_reader.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace ondrel {
namespace {

using test::TempDir;

std::vector<std::string> names_of(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) {
    names.push_back(entry.name);
  }
  return names;
}

// The one rule by which a short read ends a regular file, for read_at_most
// and the service-file search alike.
TEST(ShortReadEndsFile, OnlyAShortReadThatReachedTheInspectedSize) {
  struct Case {
    const char* name;
    std::size_t count, asked, total, inspected_size;
    bool ends;
  };
  const Case cases[] = {
      {"short, with all the bytes seen", 10, 4096, 10, 10, true},
      {"short, more than was seen (it grew)", 10, 4096, 20, 15, true},
      {"short, fewer than were seen", 10, 4096, 10, 20, false},
      {"a full read may have more behind it", 4096, 4096, 4096, 4096, false},
      {"a size of 0 says nothing", 10, 4096, 10, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(short_read_ends_file(c.count, c.asked, c.total, c.inspected_size), c.ends) << c.name;
  }
}

TEST(OpenRegularFile, OpensOnlyARegularFileAndSaysWhyNot) {
  TempDir dir;
  test::write_text_file(dir / "file", "text");
  std::filesystem::create_directory(dir / "directory");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir / "file", dir / "link");
  struct Case {
    const char* name;
    bool follow_links;
    int error;  // 0: opened
  };
  const Case cases[] = {
      {"file", false, 0},    {"directory", false, EISDIR}, {"fifo", false, EINVAL},
      {"missing", false, ENOENT}, {"link", true, 0},
      // Not followed, the link itself is what stands there: no regular file.
      {"link", false, EINVAL},
  };
  for (const Case& c : cases) {
    const sys::Result<UniqueFd> fd = open_regular_file(AT_FDCWD, dir / c.name, c.follow_links);
    EXPECT_EQ(fd.has_value() ? 0 : fd.error().number(), c.error) << c.name << " " << c.follow_links;
    if (fd.has_value()) {
      const sys::Result<std::string> text = read_beginning(fd.value().get(), 3);
      ASSERT_TRUE(text.has_value()) << c.name;
      EXPECT_EQ(text.value(), "tex") << c.name;
    }
  }
}

TEST(ReadBeginning, AReadErrorIsAnErrorNotAShortText) {
  TempDir dir;
  std::filesystem::create_directory(dir / "directory");
  const sys::Result<UniqueFd> fd = sys::open_at(AT_FDCWD, (dir / "directory").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(fd.has_value());
  const sys::Result<std::string> text = read_beginning(fd.value().get(), 16);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().number(), EISDIR);
}

// A search's own /proc/self/fd opens the same files, and refuses the same.
TEST(OwnDescriptors, ReopensAsOpenForReadingDoes) {
  TempDir dir;
  test::write_text_file(dir / "file", "text");
  std::filesystem::create_directory(dir / "directory");
  const OwnDescriptors own;
  for (const char* name : {"file", "directory"}) {
    const sys::Result<InspectedFile> file = inspect_file(dir / name);
    ASSERT_TRUE(file.has_value()) << name;
    const sys::Result<UniqueFd> alone = open_for_reading(file.value());
    const sys::Result<UniqueFd> searched = own.open_for_reading(file.value());
    ASSERT_EQ(alone.has_value(), searched.has_value()) << name;
    if (searched.has_value()) {
      const sys::Result<std::string> text = read_at_most(searched.value().get(), 100, 4, /*ends_short=*/true);
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(text.value(), "text");
    } else {
      EXPECT_EQ(searched.error().number(), alone.error().number()) << name;
    }
  }
}

TEST(DirectoryReader, ListsOrSaysWhyItCannotOpen) {
  TempDir dir;
  test::write_text_file(dir / "a", "");
  test::write_text_file(dir / "b", "");
  const sys::Result<DirectoryReader> reader = DirectoryReader::open(dir.path().string());
  ASSERT_TRUE(reader.has_value());
  Entries listing = reader.value().entries();
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> names = names_of(entries_read(std::move(listing)));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  const sys::Result<DirectoryReader> missing = DirectoryReader::open(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().number(), ENOENT);
  // Never through a link at the name itself (O_DIRECTORY | O_NOFOLLOW on a
  // link gives ENOTDIR).
  std::filesystem::create_symlink(dir.path(), dir / "link");
  const sys::Result<DirectoryReader> linked = DirectoryReader::open(AT_FDCWD, dir / "link");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().number(), ENOTDIR);
}

TEST(EntriesRead, KeepsWhatAFailedListingRead) {
  const Entries failed(Unexpected(PartialEntries{SystemError("getdents64", EIO), {{"a", DT_REG}}}));
  EXPECT_EQ(names_of(entries_read(failed)), std::vector<std::string>{"a"});
  EXPECT_EQ(names_of(entries_read(Entries(std::vector<DirectoryEntry>{{"a", DT_REG}, {"b", DT_DIR}}))),
            (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace ondrel
