#include "files/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_contents.hpp"
#include "files/looked_at_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace ondrel {
namespace {

using test::TempDir;
using Listed = std::vector<std::pair<std::string, unsigned char>>;

// Every entry that a walk of the listing gives, in name order.
Listed walked(DirectoryListing& listing) {
  Listed listed;
  while (const std::optional<DirectoryEntry> entry = listing.next()) {
    listed.emplace_back(std::string(entry->name), entry->type);
  }
  std::sort(listed.begin(), listed.end());
  return listed;
}

// What a look at a file found: the type of file, and its text where it was
// read.
std::string seen(const sys::Result<LookedAtFile>& file) {
  if (!file.has_value()) {
    return "error " + std::to_string(file.error().number());
  }
  std::string what = "type " + std::to_string(file.value().status().st_mode & S_IFMT);
  if (file.value().is_regular()) {
    const sys::Result<std::string> text = read_contents(file.value(), ReadLimit{16});
    what += text.has_value() ? " text " + text.value() : " unreadable";
  }
  return what;
}

TEST(DirectoryListing, WalksEveryNameOnceOrSaysWhyItCannotOpen) {
  TempDir dir;
  // More records than one read of the listing takes.
  Listed expected;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "a-name-long-enough-to-fill-the-buffer-sooner-" + std::to_string(i);
    test::write_text_file(dir / name, "");
    expected.emplace_back(name, DT_REG);
  }
  std::sort(expected.begin(), expected.end());
  sys::Result<DirectoryListing> listing = DirectoryListing::open(dir.path().string());
  ASSERT_TRUE(listing.has_value());
  Listed listed = walked(listing.value());
  // A file system may tell no types at all.
  for (auto& [name, type] : listed) {
    if (type == DT_UNKNOWN) {
      type = DT_REG;
    }
  }
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(listing.value().complete());
  EXPECT_FALSE(listing.value().next().has_value());

  const sys::Result<DirectoryListing> missing = DirectoryListing::open(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().number(), ENOENT);
  // Never through a link at the name itself (O_DIRECTORY | O_NOFOLLOW on a
  // link gives ENOTDIR).
  std::filesystem::create_symlink(dir.path(), dir / "link");
  const sys::Result<DirectoryListing> linked = DirectoryListing::open(AT_FDCWD, dir / "link");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().number(), ENOTDIR);
}

// A directory removed while it is listed ends the walk short: what came
// before counts, and the listing says that it is not complete.
TEST(DirectoryListing, AFailedListingIsNotComplete) {
  TempDir dir;
  std::filesystem::create_directory(dir / "gone");
  sys::Result<DirectoryListing> listing = DirectoryListing::open(dir / "gone");
  ASSERT_TRUE(listing.has_value());
  std::filesystem::remove(dir / "gone");
  EXPECT_EQ(walked(listing.value()), Listed{});
  EXPECT_FALSE(listing.value().complete());
}

// The listing's types, however old, change nothing of what is found: a type
// that no longer holds (a regular file turned into a link, a FIFO, a
// directory since the listing) is found out, and a FIFO is never read. In a
// directory that only root changes (a test run as root) the listing's types
// are taken first; in one that others may write to, every entry is looked at
// through a descriptor that cannot read and reopened through it. Either way
// the look finds what a look at the whole path finds.
TEST(DirectoryListing, FindsWhatAnEntryIsWhateverTypeTheListingGave) {
  for (const mode_t directory_mode : {mode_t{0755}, mode_t{0777}}) {
    TempDir dir;
    ::chmod(dir.path().c_str(), directory_mode);
    test::write_text_file(dir / "file", "text");
    std::filesystem::create_directory(dir / "directory");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir / "file", dir / "link");
    std::filesystem::create_symlink(dir / "fifo", dir / "fifo-link");
    sys::Result<DirectoryListing> listing = DirectoryListing::open(dir.path().string());
    ASSERT_TRUE(listing.has_value());
    const Listed listed = walked(listing.value());
    const Listed expected{
        {"directory", DT_DIR}, {"fifo", DT_FIFO}, {"fifo-link", DT_LNK}, {"file", DT_REG}, {"link", DT_LNK}};
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].first, expected[i].first);
      EXPECT_TRUE(listed[i].second == expected[i].second || listed[i].second == DT_UNKNOWN) << listed[i].first;
    }
    for (const char* name : {"file", "directory", "fifo", "link", "fifo-link", "missing"}) {
      for (const Links links : {Links::followed, Links::not_followed}) {
        const std::string by_path = seen(look_at(AT_FDCWD, dir / name, links));
        for (const unsigned char type : {DT_REG, DT_LNK, DT_DIR, DT_FIFO, DT_UNKNOWN}) {
          EXPECT_EQ(seen(listing.value().look_at(DirectoryEntry{name, type}, links)), by_path)
              << name << " listed as " << static_cast<int>(type) << (links == Links::followed ? ", links followed" : "")
              << " in a directory of mode " << std::oct << directory_mode;
        }
      }
    }
    EXPECT_EQ(seen(listing.value().look_at(DirectoryEntry{"link", DT_LNK}, Links::followed)),
              "type " + std::to_string(S_IFREG) + " text text");
    EXPECT_EQ(seen(listing.value().look_at(DirectoryEntry{"fifo-link", DT_LNK}, Links::followed)),
              "type " + std::to_string(S_IFIFO));
  }
}

}  // namespace
}  // namespace ondrel
