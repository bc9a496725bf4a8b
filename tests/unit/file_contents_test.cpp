#include "files/file_contents.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "files/looked_at_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace ondrel {
namespace {

using test::TempDir;

// The text that a look and a read gave, or the error that ended them.
std::string read_at(const std::string& path, Links links, ReadLimit limit) {
  const sys::Result<LookedAtFile> file = look_at(AT_FDCWD, path, links);
  if (!file.has_value()) {
    return "error " + std::to_string(file.error().number());
  }
  const sys::Result<std::string> text = read_contents(file.value(), limit);
  return text.has_value() ? text.value() : "error " + std::to_string(text.error().number());
}

std::string error(int number) { return "error " + std::to_string(number); }

// Only a regular file is opened for reading: a directory, a FIFO (which
// would wait for a writer) and a device are refused before they are opened.
TEST(ReadContents, ReadsOnlyARegularFileAndSaysWhyNot) {
  TempDir dir;
  test::write_text_file(dir / "file", "text");
  std::filesystem::create_directory(dir / "directory");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir / "file", dir / "link");
  const struct {
    std::string path;
    Links links;
    std::string seen;
  } cases[] = {
      {dir / "file", Links::not_followed, "text"},
      {dir / "directory", Links::not_followed, error(EISDIR)},
      {dir / "fifo", Links::not_followed, error(EINVAL)},
      {"/dev/zero", Links::followed, error(EINVAL)},
      {dir / "missing", Links::followed, error(ENOENT)},
      {dir / "link", Links::followed, "text"},
      // Not followed, the link itself is what stands there: no regular file.
      {dir / "link", Links::not_followed, error(EINVAL)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_at(c.path, c.links, ReadLimit{100}), c.seen) << c.path;
  }
}

TEST(ReadContents, AFileLargerThanTheLimitIsRefusedOrCutAsAsked) {
  TempDir dir;
  test::write_text_file(dir / "file", "text");
  EXPECT_EQ(read_at(dir / "file", Links::followed, ReadLimit{4}), "text");
  EXPECT_EQ(read_at(dir / "file", Links::followed, ReadLimit{3}), error(EFBIG));
  EXPECT_EQ(read_at(dir / "file", Links::followed, ReadLimit{.bytes = 3, .beginning_only = true}), "tex");
  EXPECT_EQ(read_at(dir / "file", Links::followed, ReadLimit{.bytes = 100, .beginning_only = true}), "text");
  // Refused on its size alone: 3 GiB of a sparse file are never read.
  test::write_text_file(dir / "sparse", "");
  std::filesystem::resize_file(dir / "sparse", std::uintmax_t{3} << 30U);
  EXPECT_EQ(read_at(dir / "sparse", Links::followed, ReadLimit{1 << 20}), error(EFBIG));
}

// A size of 0 says nothing of a file's length, as /proc shows: such a file
// is read to its end.
TEST(ReadContents, AFileWithoutASizeIsReadToItsEnd) {
  const std::string text = read_at("/proc/self/status", Links::followed, ReadLimit{1 << 20});
  EXPECT_NE(text.find("\nPid:"), std::string::npos) << text;
  EXPECT_EQ(read_at("/proc/self/status", Links::followed, ReadLimit{4}), error(EFBIG));
}

}  // namespace
}  // namespace ondrel
