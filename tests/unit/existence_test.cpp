#include "files/existence.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "step_results.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::failure_lines;
using test::LogCapture;
using test::LogRecords;
using test::mode_of;
using test::ModeSteps;
using test::ScopedUmask;
using test::TempDir;
using Lines = std::vector<std::string>;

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

// ensure_directory logs nothing: the modes it came to give and why it failed
// are its caller's to log.
TEST(EnsureDirectory, ExistingDirectoryGets0755) {
  LogCapture log;
  TempDir dir;
  const std::string sub = dir / "sub";
  ::mkdir(sub.c_str(), 0700);
  const FileStep made = ensure_directory(sub);
  EXPECT_TRUE(made.result.has_value());
  EXPECT_EQ(mode_of(sub), 0755U);
  EXPECT_EQ(made.modes, (ModeSteps{{sub, 0755}}));
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(EnsureDirectory, CreatesEveryDirectoryWith0755WhateverTheUmask) {
  // The bus daemon, not root, reads what lies under the directories made
  // here: never writable by others, always readable and searchable.
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{027}, mode_t{077}}) {
    ScopedUmask scoped(mask);
    TempDir dir;
    const std::string target = dir / "a/b/c";
    const FileStep made = ensure_directory(target);
    EXPECT_TRUE(made.result.has_value());
    EXPECT_EQ(mode_of(dir / "a"), 0755U) << mask;
    EXPECT_EQ(mode_of(dir / "a/b"), 0755U) << mask;
    EXPECT_EQ(mode_of(target), 0755U) << mask;
    EXPECT_EQ(made.modes, (ModeSteps{{target, 0755}})) << mask;
  }
}

TEST(EnsureDirectory, NothingIsMadeOrChangedThroughALink) {
  TempDir dir;
  ::mkdir((dir / "elsewhere").c_str(), 0700);
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  // The link itself, and a directory to be made inside it.
  const FileStep at_link = ensure_directory(dir / "link");
  EXPECT_EQ(failure_lines(at_link), Lines{"Failed to create dir " + (dir / "link") + ": " + loop});
  EXPECT_EQ(at_link.modes, ModeSteps{});
  EXPECT_EQ(failure_lines(ensure_directory(dir / "link/new")),
            Lines{"Failed to create dir " + (dir / "link/new") + ": " + loop});
  // A dangling link where a directory is to be made: the error's cause
  // names the call and the whole path, for the caller's debug line.
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  const FileStep dangling = ensure_directory(dir / "dangling");
  EXPECT_EQ(failure_lines(dangling), Lines{"Failed to create dir " + (dir / "dangling") + ": " + loop});
  EXPECT_EQ(dangling.modes, ModeSteps{});
  ASSERT_FALSE(dangling.result.has_value());
  ASSERT_TRUE(dangling.result.error().cause().has_value());
  EXPECT_EQ(dangling.result.error().cause()->describe(), "openat " + (dir / "dangling") + ": " + loop);
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0700U);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere/new"));
  // A link further up, above the real directory that is written into, is
  // the system's own layout and is followed.
  ::mkdir((dir / "elsewhere/real").c_str(), 0755);
  EXPECT_TRUE(ensure_directory(dir / "link/real/new").result.has_value());
  EXPECT_EQ(mode_of(dir / "elsewhere/real/new"), 0755U);
}

TEST(EnsureDirectory, FileInTheWayFails) {
  TempDir dir;
  const std::string file = dir / "file";
  test::write_text_file(file, "x");
  EXPECT_EQ(failure_lines(ensure_directory(file)),
            Lines{"Failed to create dir " + file + ": File exists (os error 17)"});
  EXPECT_EQ(failure_lines(ensure_directory(file + "/below")),
            Lines{"Failed to create dir " + file + "/below: Not a directory (os error 20)"});
}

TEST(EnsureDirectory, EmptyPathFailsOnItsMode) {
  const FileStep made = ensure_directory("");
  EXPECT_EQ(failure_lines(made), Lines{"Failed to get metadata of : No such file or directory (os error 2)"});
  EXPECT_EQ(made.modes, (ModeSteps{{"", 0755}}));
}

}  // namespace
}  // namespace ondrel
