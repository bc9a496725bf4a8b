#include "files/file_modes.hpp"

#include <sys/stat.h>
#include <unistd.h>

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
using test::ModeRecorder;
using test::ModeSteps;
using test::ScopedUmask;
using test::TempDir;
using Lines = std::vector<std::string>;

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

// The mode utilities log nothing: what they did or why they failed is the
// caller's to log.
TEST(SetMode, ZeroChangesNothing) {
  LogCapture log;
  TempDir dir;
  EXPECT_TRUE(set_mode(dir / "missing", 0).has_value());
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(SetMode, ChangesOnlyWhatDiffers) {
  LogCapture log;
  TempDir dir;
  const std::string file = dir / "file";
  test::write_text_file(file, "x");
  ::chmod(file.c_str(), 0600);
  EXPECT_TRUE(set_mode(file, 0644).has_value());
  EXPECT_EQ(mode_of(file), 0644U);
  EXPECT_TRUE(set_mode(file, 0644).has_value());
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(SetMode, MissingPathFailsWithTheCallBehindIt) {
  LogCapture log;
  TempDir dir;
  const std::string missing = dir / "missing";
  const Expected<void, Error> given = set_mode(missing, 0644);
  ASSERT_FALSE(given.has_value());
  EXPECT_EQ(given.error().message(), "Failed to get metadata of " + missing + ": No such file or directory (os error 2)");
  ASSERT_TRUE(given.error().cause().has_value());
  EXPECT_EQ(given.error().cause()->describe(), "stat " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(failure_lines(set_mode(std::string("a\0b", 3), 0644)),
            Lines{"Failed to get metadata of " + std::string("a\0b", 3) + ": Invalid argument (os error 22)"});
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(EnsureDirectory, ExistingDirectoryGets0755) {
  LogCapture log;
  ModeRecorder modes;
  TempDir dir;
  const std::string sub = dir / "sub";
  ::mkdir(sub.c_str(), 0700);
  EXPECT_TRUE(ensure_directory(sub, modes.trace()).has_value());
  EXPECT_EQ(mode_of(sub), 0755U);
  EXPECT_EQ(modes.take(), (ModeSteps{{sub, 0755}}));
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(EnsureDirectory, CreatesEveryDirectoryWith0755WhateverTheUmask) {
  // The bus daemon, not root, reads what lies under the directories made
  // here: never writable by others, always readable and searchable.
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{027}, mode_t{077}}) {
    ScopedUmask scoped(mask);
    ModeRecorder modes;
    TempDir dir;
    const std::string target = dir / "a/b/c";
    EXPECT_TRUE(ensure_directory(target, modes.trace()).has_value());
    EXPECT_EQ(mode_of(dir / "a"), 0755U) << mask;
    EXPECT_EQ(mode_of(dir / "a/b"), 0755U) << mask;
    EXPECT_EQ(mode_of(target), 0755U) << mask;
    EXPECT_EQ(modes.take(), (ModeSteps{{target, 0755}})) << mask;
  }
}

TEST(EnsureDirectory, NothingIsMadeOrChangedThroughALink) {
  ModeRecorder modes;
  TempDir dir;
  ::mkdir((dir / "elsewhere").c_str(), 0700);
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  // The link itself, and a directory to be made inside it.
  EXPECT_EQ(failure_lines(ensure_directory(dir / "link", modes.trace())),
            Lines{"Failed to create dir " + (dir / "link") + ": " + loop});
  EXPECT_EQ(failure_lines(ensure_directory(dir / "link/new", modes.trace())),
            Lines{"Failed to create dir " + (dir / "link/new") + ": " + loop});
  // A dangling link where a directory is to be made: the error's cause
  // names the call and the whole path, for the caller's debug line.
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  const Expected<void, Error> dangling = ensure_directory(dir / "dangling", modes.trace());
  EXPECT_EQ(failure_lines(dangling), Lines{"Failed to create dir " + (dir / "dangling") + ": " + loop});
  ASSERT_FALSE(dangling.has_value());
  ASSERT_TRUE(dangling.error().cause().has_value());
  EXPECT_EQ(dangling.error().cause()->describe(), "openat " + (dir / "dangling") + ": " + loop);
  EXPECT_EQ(modes.take(), ModeSteps{});
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0700U);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere/new"));
  // A link further up, above the real directory that is written into, is
  // the system's own layout and is followed.
  ::mkdir((dir / "elsewhere/real").c_str(), 0755);
  EXPECT_TRUE(ensure_directory(dir / "link/real/new").has_value());
  EXPECT_EQ(mode_of(dir / "elsewhere/real/new"), 0755U);
}

TEST(EnsureDirectory, FileInTheWayFails) {
  TempDir dir;
  const std::string file = dir / "file";
  test::write_text_file(file, "x");
  EXPECT_EQ(failure_lines(ensure_directory(file)), Lines{"Failed to create dir " + file + ": File exists (os error 17)"});
  EXPECT_EQ(failure_lines(ensure_directory(file + "/below")),
            Lines{"Failed to create dir " + file + "/below: Not a directory (os error 20)"});
}

TEST(EnsureDirectory, EmptyPathFailsOnItsMode) {
  ModeRecorder modes;
  EXPECT_EQ(failure_lines(ensure_directory("", modes.trace())),
            Lines{"Failed to get metadata of : No such file or directory (os error 2)"});
  EXPECT_EQ(modes.take(), (ModeSteps{{"", 0755}}));
}

}  // namespace
}  // namespace ondrel
