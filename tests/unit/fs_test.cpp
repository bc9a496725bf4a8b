#include "common/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogRecords;
using test::mode_of;
using test::ScopedUmask;
using test::TempDir;

TEST(FormatMode, OctalWithPrefixAndNoLeadingZeros) {
  EXPECT_EQ(format_mode(0644), "0o644");
  EXPECT_EQ(format_mode(0755), "0o755");
  EXPECT_EQ(format_mode(0), "0o0");
  EXPECT_EQ(format_mode(04755), "0o4755");
}

TEST(PathExists, FollowsLinks) {
  TempDir dir;
  test::write_text_file(dir / "file", "x");
  std::filesystem::create_symlink(dir / "file", dir / "good-link");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling-link");
  EXPECT_TRUE(path_exists(dir / "file"));
  EXPECT_TRUE(path_exists(dir / "good-link"));
  EXPECT_TRUE(path_exists(dir.path().string()));
  EXPECT_FALSE(path_exists(dir / "dangling-link"));
  EXPECT_FALSE(path_exists(dir / "missing"));
  EXPECT_FALSE(path_exists(std::string("a\0b", 3)));
}

TEST(SetMode, ZeroLogsAndChangesNothing) {
  LogCapture log;
  TempDir dir;
  EXPECT_TRUE(set_mode(dir / "missing", 0));
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o0 for " + (dir / "missing")}}));
}

TEST(SetMode, ChangesOnlyWhatDiffers) {
  LogCapture log;
  TempDir dir;
  const std::string file = dir / "file";
  test::write_text_file(file, "x");
  ::chmod(file.c_str(), 0600);
  EXPECT_TRUE(set_mode(file, 0644));
  EXPECT_EQ(mode_of(file), 0644U);
  EXPECT_TRUE(set_mode(file, 0644));
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o644 for " + file}, {7, "To set mode 0o644 for " + file}}));
}

TEST(SetMode, MissingPathIsLoggedFailure) {
  LogCapture log;
  TempDir dir;
  const std::string missing = dir / "missing";
  EXPECT_FALSE(set_mode(missing, 0644));
  EXPECT_EQ(log.take(),
            (LogRecords{{7, "To set mode 0o644 for " + missing},
                        {4, "Failed to get metadata of " + missing + ": No such file or directory (os error 2)"}}));
}

TEST(EnsureDirectory, ExistingDirectoryGets0755) {
  LogCapture log;
  TempDir dir;
  const std::string sub = dir / "sub";
  ::mkdir(sub.c_str(), 0700);
  EXPECT_TRUE(ensure_directory(sub));
  EXPECT_EQ(mode_of(sub), 0755U);
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o755 for " + sub}}));
}

TEST(EnsureDirectory, CreatesEveryDirectoryWith0755WhateverTheUmask) {
  // The bus daemon, not root, reads what lies under the directories made
  // here: never writable by others, always readable and searchable.
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{027}, mode_t{077}}) {
    ScopedUmask scoped(mask);
    LogCapture log;
    TempDir dir;
    const std::string target = dir / "a/b/c";
    EXPECT_TRUE(ensure_directory(target));
    EXPECT_EQ(mode_of(dir / "a"), 0755U) << mask;
    EXPECT_EQ(mode_of(dir / "a/b"), 0755U) << mask;
    EXPECT_EQ(mode_of(target), 0755U) << mask;
    EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o755 for " + target}})) << mask;
  }
}

TEST(EnsureDirectory, NothingIsMadeOrChangedThroughALink) {
  LogCapture log;
  TempDir dir;
  ::mkdir((dir / "elsewhere").c_str(), 0700);
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  // The link itself, and a directory to be made inside it.
  EXPECT_FALSE(ensure_directory(dir / "link"));
  EXPECT_FALSE(ensure_directory(dir / "link/new"));
  EXPECT_EQ(log.take(), (LogRecords{{4, "Failed to create dir " + (dir / "link") + ": " + loop},
                                    {4, "Failed to create dir " + (dir / "link/new") + ": " + loop}}));
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0700U);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere/new"));
  // A link further up, above the real directory that is written into, is
  // the system's own layout and is followed.
  ::mkdir((dir / "elsewhere/real").c_str(), 0755);
  EXPECT_TRUE(ensure_directory(dir / "link/real/new"));
  EXPECT_EQ(mode_of(dir / "elsewhere/real/new"), 0755U);
}

TEST(EnsureDirectory, FileInTheWayIsLoggedFailure) {
  LogCapture log;
  TempDir dir;
  const std::string file = dir / "file";
  test::write_text_file(file, "x");
  EXPECT_FALSE(ensure_directory(file));
  EXPECT_EQ(log.take(), (LogRecords{{4, "Failed to create dir " + file + ": File exists (os error 17)"}}));
  EXPECT_FALSE(ensure_directory(file + "/below"));
  EXPECT_EQ(log.take(), (LogRecords{{4, "Failed to create dir " + file + "/below: Not a directory (os error 20)"}}));
}

TEST(EnsureDirectory, EmptyPathFailsOnItsMode) {
  LogCapture log;
  EXPECT_FALSE(ensure_directory(""));
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o755 for "},
                                    {4, "Failed to get metadata of : No such file or directory (os error 2)"}}));
}

}  // namespace
}  // namespace ondrel
