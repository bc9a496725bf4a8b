#include "files/atomic_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <tuple>

#include "rules/unit_file.hpp"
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
using test::TempDir;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// The writer logs nothing: what it did and why it failed are handed up, and
// each test's LogCapture stays empty.

TEST(WriteFileAtomically, WritesContentWithMode0644AndLeavesNoTemporary) {
  LogCapture log;
  TempDir dir;
  const std::string target = dir / "a.conf";
  test::write_text_file(target, "old");
  ::chmod(target.c_str(), 0600);
  const FileStep written = write_file_atomically(target, "new content");
  EXPECT_TRUE(written.result.has_value());
  EXPECT_EQ(test::read_text_file(target), "new content");
  EXPECT_EQ(mode_of(target), 0644U);
  EXPECT_FALSE(fs::exists(target + ".ondrel"));
  EXPECT_EQ(written.modes, (ModeSteps{{target + ".ondrel", 0644}}));
  EXPECT_TRUE(write_file_atomically(target, "").result.has_value());
  EXPECT_EQ(test::read_text_file(target), "");
  EXPECT_EQ(mode_of(target), 0644U);
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(WriteFileAtomically, NeverOpenToOthersWhateverTheUmask) {
  LogCapture log;
  TempDir dir;
  const std::string target = dir / "new/sub/a.conf";
  {
    const test::ScopedUmask open_to_all(0);
    EXPECT_TRUE(write_file_atomically(target, "x").result.has_value());
  }
  EXPECT_EQ(mode_of(target), 0644U);
  EXPECT_EQ(mode_of(dir / "new"), 0755U);
  EXPECT_EQ(mode_of(dir / "new/sub"), 0755U);
}

TEST(WriteFileAtomically, CreatesMissingParent) {
  LogCapture log;
  TempDir dir;
  const std::string target = dir / "a/b/c.conf";
  const FileStep written = write_file_atomically(target, "x");
  EXPECT_TRUE(written.result.has_value());
  EXPECT_EQ(test::read_text_file(target), "x");
  EXPECT_EQ(written.modes, (ModeSteps{{dir / "a/b", 0755}, {dir / "a/b/c.conf.ondrel", 0644}}));
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(WriteFileAtomically, ReplacesALinkNotItsTarget) {
  LogCapture log;
  TempDir dir;
  test::write_text_file(dir / "app.conf", "the application's own");
  fs::create_symlink(dir / "app.conf", dir / "link.conf");
  EXPECT_TRUE(write_file_atomically(dir / "link.conf", "ours").result.has_value());
  EXPECT_FALSE(fs::is_symlink(dir / "link.conf"));
  EXPECT_EQ(test::read_text_file(dir / "link.conf"), "ours");
  EXPECT_EQ(test::read_text_file(dir / "app.conf"), "the application's own");
}

TEST(WriteFileAtomically, ReplacesALeftoverTemporaryAndNeverFollowsOne) {
  LogCapture log;
  TempDir dir;
  test::write_text_file(dir / "a.conf.ondrel", "leftover of a failed run, longer than the new content");
  EXPECT_TRUE(write_file_atomically(dir / "a.conf", "new").result.has_value());
  EXPECT_EQ(test::read_text_file(dir / "a.conf"), "new");
  EXPECT_FALSE(fs::exists(dir / "a.conf.ondrel"));
  // A link planted at the temporary's name is removed, not written through.
  test::write_text_file(dir / "victim", "someone else's");
  ::chmod((dir / "victim").c_str(), 0600);
  fs::create_symlink(dir / "victim", dir / "a.conf.ondrel");
  EXPECT_TRUE(write_file_atomically(dir / "a.conf", "newer").result.has_value());
  EXPECT_EQ(test::read_text_file(dir / "a.conf"), "newer");
  EXPECT_FALSE(fs::is_symlink(dir / "a.conf"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "a.conf.ondrel")));
  EXPECT_EQ(test::read_text_file(dir / "victim"), "someone else's");
  EXPECT_EQ(mode_of(dir / "victim"), 0600U);
}

TEST(WriteFileAtomically, WritesIntoNoDirectoryThatIsALink) {
  LogCapture log;
  TempDir dir;
  fs::create_directory(dir / "elsewhere");
  ::chmod((dir / "elsewhere").c_str(), 0700);
  fs::create_symlink(dir / "elsewhere", dir / "link");
  fs::create_directory(dir / "real");
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  // As the target's directory, and as the temporary's.
  EXPECT_EQ(failure_lines(write_file_atomically(dir / "link/a.conf", "x")), Lines{loop});
  EXPECT_EQ(failure_lines(write_file_atomically(dir / "real/a.conf", "x", dir / "link")), Lines{loop});
  EXPECT_EQ(log.take(), LogRecords{});
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0700U);
  EXPECT_FALSE(fs::exists(dir / "real/a.conf"));
}

TEST(WriteFileAtomically, RefusesPathsWithoutDirectoryOrName) {
  LogCapture log;
  TempDir dir;
  const struct {
    std::string path;
    Lines lines;
    ModeSteps modes;
  } cases[] = {
      {"x.conf", {"Failed to write x.conf: Bad directory"}, {}},
      {"/", {"Failed to write /: Bad directory"}, {}},
      // The parent is made before the name is looked at.
      {dir / "sub/..", {"Failed to get name from file_path"}, {{dir / "sub", 0755}}},
      {std::string("/tmp/a\0b", 8), {"File path contains null bytes"}, {}},
  };
  for (const auto& c : cases) {
    const FileStep written = write_file_atomically(c.path, "x");
    EXPECT_EQ(failure_lines(written), c.lines) << c.path;
    EXPECT_EQ(written.modes, c.modes) << c.path;
  }
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(WriteFileAtomically, ParentThatIsAFileFailsWithSystemError) {
  LogCapture log;
  TempDir dir;
  test::write_text_file(dir / "file", "x");
  const Expected<void, Error> written = write_file_atomically(dir / "file/a.conf", "x").result;
  EXPECT_EQ(failure_lines(written), Lines{"Not a directory (os error 20)"});
  ASSERT_FALSE(written.has_value());
  ASSERT_TRUE(written.error().cause().has_value());
  EXPECT_EQ(written.error().cause()->describe(), "openat " + (dir / "file") + ": Not a directory (os error 20)");
  EXPECT_EQ(log.take(), LogRecords{});
}

TEST(WriteFileAtomically, TemporaryGoesWhereTheCallerSays) {
  LogCapture log;
  TempDir dir;
  const std::string parent = dir / "etc/dbus-1/system.d";
  fs::create_directories(parent);
  // By itself the writer keeps the temporary beside the target, whatever
  // the directory is called.
  const FileStep beside = write_file_atomically(parent + "/N-ondrel.conf", "first");
  EXPECT_TRUE(beside.result.has_value());
  EXPECT_EQ(beside.modes, (ModeSteps{{parent + "/N-ondrel.conf.ondrel", 0644}}));
  // Elsewhere on the same file system when asked, a missing directory made.
  const FileStep elsewhere = write_file_atomically(parent + "/N-ondrel.conf", "policy", dir / "top");
  EXPECT_TRUE(elsewhere.result.has_value());
  EXPECT_EQ(test::read_text_file(parent + "/N-ondrel.conf"), "policy");
  EXPECT_EQ(elsewhere.modes, (ModeSteps{{dir / "top", 0755}, {dir / "top/N-ondrel.conf.ondrel", 0644}}));
  EXPECT_TRUE(fs::is_empty(dir / "top"));
  // A temporary directory that cannot be made says so after why.
  test::write_text_file(dir / "blocked", "x");
  EXPECT_EQ(failure_lines(write_file_atomically(parent + "/N-ondrel.conf", "policy", dir / "blocked/tmp")),
            (Lines{"Failed to create dir " + (dir / "blocked/tmp") + ": Not a directory (os error 20)",
                   "Could not create directory: " + (dir / "blocked/tmp")}));
  EXPECT_EQ(test::read_text_file(parent + "/N-ondrel.conf"), "policy");
  EXPECT_EQ(log.take(), LogRecords{});
}

// A source file that root may copy is one that only root can have written.
bool running_as_root() { return ::geteuid() == 0; }

// Whether others may search every directory from / down to directory.
bool everyone_may_enter(const fs::path& directory) {
  for (fs::path at = directory; !at.empty(); at = at.parent_path()) {
    if ((mode_of(at) & S_IXOTH) == 0) {
      return false;
    }
    if (at == at.root_path()) {
      break;
    }
  }
  return true;
}

TEST(CopyFileAtomically, MasksTheModeAndReplacesALink) {
  if (!running_as_root()) {
    GTEST_SKIP() << "needs root: only a file owned by root is copied";
  }
  LogCapture log;
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  if (!everyone_may_enter(dir.path())) {
    GTEST_SKIP() << "TMPDIR lies where not everyone may enter: " << dir.path();
  }
  const std::string source = dir / "sdkA.service";
  test::write_text_file(source, "[Service]\nExecStart=/bin/true\n");
  // The destination is a link to the application's own unit: that unit must
  // survive, and the link becomes the copy.
  fs::create_symlink(source, dir / "sdkA-dbus.service");
  // Read bits and the owner's write bit survive; special and execute bits
  // never do.
  for (const auto& [source_mode, copy_mode] :
       {std::pair{02640U, 0640U}, std::pair{04755U, 0644U}, std::pair{0600U, 0600U}, std::pair{01444U, 0444U}}) {
    ::chmod(source.c_str(), source_mode);
    EXPECT_TRUE(copy_file_atomically(source, dir / "sdkA-dbus.service").has_value()) << std::oct << source_mode;
    EXPECT_FALSE(fs::is_symlink(dir / "sdkA-dbus.service"));
    EXPECT_EQ(test::read_text_file(dir / "sdkA-dbus.service"), "[Service]\nExecStart=/bin/true\n");
    EXPECT_EQ(mode_of(dir / "sdkA-dbus.service"), copy_mode) << std::oct << source_mode;
    EXPECT_EQ(mode_of(source), source_mode);
    EXPECT_FALSE(fs::exists(dir / "sdkA-dbus.service.ondrel"));
  }
  EXPECT_EQ(log.take(), LogRecords{});
}

// Read bits that do not let anyone read the source where it is do not make
// the copy readable either: a directory that only root may enter hides the
// file from its group and from others, and a group other than root's is not
// the copy's.
TEST(CopyFileAtomically, GivesNoReadBitThatDoesNotReachTheSource) {
  if (!running_as_root()) {
    GTEST_SKIP() << "needs root: only a file owned by root is copied";
  }
  LogCapture log;
  TempDir dir;
  fs::create_directories(dir / "hidden");
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string hidden = (dir.path() / "hidden" / "sdkA.service").string();
  const std::string open_file = dir / "sdkA.service";
  test::write_text_file(hidden, "[Service]\n");
  test::write_text_file(open_file, "[Service]\n");
  ASSERT_EQ(::chmod(hidden.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(open_file.c_str(), 0640), 0);
  ASSERT_EQ(::chown(open_file.c_str(), 0, 42), 0);  // a group that is not root's
  for (const auto& [directory_mode, source, copy_mode] :
       {std::tuple{0700U, hidden, 0600U}, std::tuple{0750U, hidden, 0640U}, std::tuple{0755U, open_file, 0600U}}) {
    ASSERT_EQ(::chmod((dir.path() / "hidden").c_str(), directory_mode), 0);
    if (copy_mode == 0600U || everyone_may_enter(dir.path())) {
      EXPECT_TRUE(copy_file_atomically(source, dir / "copy").has_value()) << std::oct << directory_mode;
      EXPECT_EQ(mode_of(dir / "copy"), copy_mode) << source << " in a directory of " << std::oct << directory_mode;
    }
  }
  EXPECT_EQ(log.take(), LogRecords{});
}

// The one table of the copy's refusals and their texts. The end-to-end
// claim test shows only what a run adds: the run stops with 92 after the
// activation file, and the line reaches the log before the Err line.
TEST(CopyFileAtomically, RefusesAnyFileThatRootMayNotTrust) {
  if (!running_as_root()) {
    GTEST_SKIP() << "needs root: the cases differ by owner";
  }
  LogCapture log;
  TempDir dir;
  constexpr std::size_t limit = std::size_t{1} << 20U;
  struct Case {
    std::string name;
    std::string source;
    std::string reason;  // empty: it fails as a missing file does
    ContentCheck check = nullptr;
  };
  const auto file = [&dir](const std::string& name, const std::string& content, mode_t mode, uid_t owner) {
    test::write_text_file(dir / name, content);
    // chown clears the set-user-ID bit, so the mode comes after it.
    EXPECT_EQ(::chown((dir / name).c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod((dir / name).c_str(), mode), 0);
    return dir / name;
  };
  const auto sized = [&file](const std::string& name, std::size_t size, mode_t mode, uid_t owner) {
    return file(name, std::string(size, 'x'), mode, owner);
  };
  constexpr uid_t nobody = 65534;
  fs::create_directory(dir / "a-directory");
  ::mkfifo((dir / "fifo").c_str(), 0644);
  fs::create_symlink(dir / "gone", dir / "dangling");
  fs::create_symlink(sized("nobodys", 64, 04777, nobody), dir / "link-to-nobodys");
  // A root file of 0640 that is plainly no unit, behind a link.
  fs::create_symlink(file("shadow", "root:*:19000:0:99999:7:::\n", 0640, 0), dir / "link-to-shadow");
  const std::vector<Case> cases = {
      {.name = "missing", .source = dir / "gone", .reason = ""},
      {.name = "dangling link", .source = dir / "dangling", .reason = ""},
      {.name = "directory", .source = dir / "a-directory", .reason = "it is not a regular file"},
      {.name = "FIFO", .source = dir / "fifo", .reason = "it is not a regular file"},
      {.name = "character device", .source = "/dev/null", .reason = "it is not a regular file"},
      {.name = "link to a set-user-ID file of nobody",
       .source = dir / "link-to-nobodys",
       .reason = "it is owned by user 65534, not by root"},
      {.name = "writable by others",
       .source = sized("others", 64, 0646, 0),
       .reason = "it is writable by its group or by others (mode 0o646)"},
      {.name = "writable by the group",
       .source = sized("group", 64, 02664, 0),
       .reason = "it is writable by its group or by others (mode 0o2664)"},
      {.name = "over 1 MiB",
       .source = sized("large", limit + 1, 0644, 0),
       .reason = "it is 1048577 bytes, more than 1048576"},
      // The content check of the unit copy.
      {.name = "link to a root file that is no unit",
       .source = dir / "link-to-shadow",
       .reason = "it is not a unit file: line 1 comes before any [section] header",
       .check = check_unit_file_shape},
      {.name = "not text",
       .source = file("not-text", std::string("[Service]\nExecStart=/bin/true\0\n", 30), 0644, 0),
       .reason = "it is not a unit file: it is not UTF-8 text",
       .check = check_unit_file_shape},
  };
  for (const Case& c : cases) {
    test::write_text_file(dir / "dest", "previous");
    const Expected<void, Error> copied = copy_file_atomically(c.source, dir / "dest", c.check);
    EXPECT_FALSE(copied.has_value()) << c.name;
    EXPECT_EQ(test::read_text_file(dir / "dest"), "previous") << c.name;
    EXPECT_FALSE(fs::exists(dir / "dest.ondrel")) << c.name;
    const Lines expected = c.reason.empty()
                               ? Lines{"Failed to copy " + c.source + ": No such file or directory (os error 2)"}
                               : Lines{"Refused to copy " + c.source + ": " + c.reason};
    EXPECT_EQ(failure_lines(copied), expected) << c.name;
    // A refusal is no failed call; a missing source is the open that failed.
    EXPECT_EQ(!copied.has_value() && copied.error().cause().has_value(), c.reason.empty()) << c.name;
  }
  EXPECT_EQ(mode_of(dir / "nobodys"), 04777U);
  // At the limit it is copied.
  EXPECT_TRUE(copy_file_atomically(sized("at-limit", limit, 0644, 0), dir / "dest").has_value());
  EXPECT_EQ(fs::file_size(dir / "dest"), limit);
  EXPECT_EQ(log.take(), LogRecords{});
}

}  // namespace
}  // namespace ondrel
