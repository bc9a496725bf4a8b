#include "common/safe_file_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <tuple>

#include "support/files.hpp"
#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogRecords;
using test::mode_of;
using test::TempDir;
namespace fs = std::filesystem;

TEST(WriteFileAtomically, WritesContentWithMode0644AndLeavesNoTemporary) {
  LogCapture log;
  TempDir dir;
  const std::string target = dir / "a.conf";
  test::write_text_file(target, "old");
  ::chmod(target.c_str(), 0600);
  EXPECT_TRUE(write_file_atomically(target, "new content"));
  EXPECT_EQ(test::read_text_file(target), "new content");
  EXPECT_EQ(mode_of(target), 0644U);
  EXPECT_FALSE(fs::exists(target + ".ondrel"));
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o644 for " + target + ".ondrel"}}));
  EXPECT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(test::read_text_file(target), "");
  EXPECT_EQ(mode_of(target), 0644U);
}

TEST(WriteFileAtomically, NeverOpenToOthersWhateverTheUmask) {
  LogCapture log;
  TempDir dir;
  const std::string target = dir / "new/sub/a.conf";
  {
    const test::ScopedUmask open_to_all(0);
    EXPECT_TRUE(write_file_atomically(target, "x"));
  }
  EXPECT_EQ(mode_of(target), 0644U);
  EXPECT_EQ(mode_of(dir / "new"), 0755U);
  EXPECT_EQ(mode_of(dir / "new/sub"), 0755U);
}

TEST(WriteFileAtomically, CreatesMissingParent) {
  LogCapture log;
  TempDir dir;
  const std::string target = dir / "a/b/c.conf";
  EXPECT_TRUE(write_file_atomically(target, "x"));
  EXPECT_EQ(test::read_text_file(target), "x");
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o755 for " + (dir / "a/b")},
                                    {7, "To set mode 0o644 for " + (dir / "a/b/c.conf.ondrel")}}));
}

TEST(WriteFileAtomically, ReplacesALinkNotItsTarget) {
  LogCapture log;
  TempDir dir;
  test::write_text_file(dir / "app.conf", "the application's own");
  fs::create_symlink(dir / "app.conf", dir / "link.conf");
  EXPECT_TRUE(write_file_atomically(dir / "link.conf", "ours"));
  EXPECT_FALSE(fs::is_symlink(dir / "link.conf"));
  EXPECT_EQ(test::read_text_file(dir / "link.conf"), "ours");
  EXPECT_EQ(test::read_text_file(dir / "app.conf"), "the application's own");
}

TEST(WriteFileAtomically, ReplacesALeftoverTemporaryAndNeverFollowsOne) {
  LogCapture log;
  TempDir dir;
  test::write_text_file(dir / "a.conf.ondrel", "leftover of a failed run, longer than the new content");
  EXPECT_TRUE(write_file_atomically(dir / "a.conf", "new"));
  EXPECT_EQ(test::read_text_file(dir / "a.conf"), "new");
  EXPECT_FALSE(fs::exists(dir / "a.conf.ondrel"));
  // A link planted at the temporary's name is removed, not written through.
  test::write_text_file(dir / "victim", "someone else's");
  ::chmod((dir / "victim").c_str(), 0600);
  fs::create_symlink(dir / "victim", dir / "a.conf.ondrel");
  EXPECT_TRUE(write_file_atomically(dir / "a.conf", "newer"));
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
  EXPECT_FALSE(write_file_atomically(dir / "link/a.conf", "x"));
  EXPECT_FALSE(write_file_atomically(dir / "real/a.conf", "x", dir / "link"));
  EXPECT_EQ(log.take(), (LogRecords{{4, loop}, {4, loop}}));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0700U);
  EXPECT_FALSE(fs::exists(dir / "real/a.conf"));
}

TEST(WriteFileAtomically, RefusesPathsWithoutDirectoryOrName) {
  LogCapture log;
  TempDir dir;
  EXPECT_FALSE(write_file_atomically("x.conf", "x"));
  EXPECT_FALSE(write_file_atomically("/", "x"));
  EXPECT_FALSE(write_file_atomically(dir / "sub/..", "x"));
  EXPECT_FALSE(write_file_atomically(std::string("/tmp/a\0b", 8), "x"));
  EXPECT_EQ(log.take_messages(), (std::vector<std::string>{
                                     "Failed to write x.conf: Bad directory",
                                     "Failed to write /: Bad directory",
                                     "To set mode 0o755 for " + (dir / "sub"),
                                     "Failed to get name from file_path",
                                     "File path contains null bytes",
                                 }));
}

TEST(WriteFileAtomically, ParentThatIsAFileFailsWithSystemError) {
  LogCapture log;
  TempDir dir;
  test::write_text_file(dir / "file", "x");
  EXPECT_FALSE(write_file_atomically(dir / "file/a.conf", "x"));
  EXPECT_EQ(log.take(), (LogRecords{{4, "Not a directory (os error 20)"}}));
}

TEST(WriteFileAtomically, TemporaryGoesWhereTheCallerSays) {
  LogCapture log;
  TempDir dir;
  const std::string parent = dir / "etc/dbus-1/system.d";
  fs::create_directories(parent);
  // By itself the writer keeps the temporary beside the target, whatever
  // the directory is called.
  EXPECT_TRUE(write_file_atomically(parent + "/N-ondrel.conf", "first"));
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o644 for " + parent + "/N-ondrel.conf.ondrel"}}));
  // Elsewhere on the same file system when asked, a missing directory made.
  EXPECT_TRUE(write_file_atomically(parent + "/N-ondrel.conf", "policy", dir / "top"));
  EXPECT_EQ(test::read_text_file(parent + "/N-ondrel.conf"), "policy");
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o755 for " + (dir / "top")},
                                    {7, "To set mode 0o644 for " + (dir / "top/N-ondrel.conf.ondrel")}}));
  EXPECT_TRUE(fs::is_empty(dir / "top"));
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
    EXPECT_TRUE(copy_file_atomically(source, dir / "sdkA-dbus.service")) << std::oct << source_mode;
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
      EXPECT_TRUE(copy_file_atomically(source, dir / "copy")) << std::oct << directory_mode;
      EXPECT_EQ(mode_of(dir / "copy"), copy_mode) << source << " in a directory of " << std::oct << directory_mode;
    }
  }
  EXPECT_EQ(log.take(), LogRecords{});
}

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
    std::string reason;  // empty: refused without a line, as a missing file is
  };
  const auto file = [&dir](const std::string& name, std::size_t size, mode_t mode, uid_t owner) {
    test::write_text_file(dir / name, std::string(size, 'x'));
    // chown clears the set-user-ID bit, so the mode comes after it.
    EXPECT_EQ(::chown((dir / name).c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod((dir / name).c_str(), mode), 0);
    return dir / name;
  };
  constexpr uid_t nobody = 65534;
  fs::create_directory(dir / "a-directory");
  ::mkfifo((dir / "fifo").c_str(), 0644);
  fs::create_symlink(dir / "gone", dir / "dangling");
  fs::create_symlink(file("nobodys", 64, 04777, nobody), dir / "link-to-nobodys");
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
       .source = file("others", 64, 0646, 0),
       .reason = "it is writable by its group or by others (mode 0o646)"},
      {.name = "writable by the group",
       .source = file("group", 64, 02664, 0),
       .reason = "it is writable by its group or by others (mode 0o2664)"},
      {.name = "over 1 MiB",
       .source = file("large", limit + 1, 0644, 0),
       .reason = "it is 1048577 bytes, more than 1048576"},
  };
  for (const Case& c : cases) {
    test::write_text_file(dir / "dest", "previous");
    EXPECT_FALSE(copy_file_atomically(c.source, dir / "dest")) << c.name;
    EXPECT_EQ(test::read_text_file(dir / "dest"), "previous") << c.name;
    EXPECT_FALSE(fs::exists(dir / "dest.ondrel")) << c.name;
    const LogRecords expected =
        c.reason.empty() ? LogRecords{{4, "Failed to copy " + c.source + ": No such file or directory (os error 2)"}}
                         : LogRecords{{4, "Refused to copy " + c.source + ": " + c.reason}};
    EXPECT_EQ(log.take(), expected) << c.name;
  }
  EXPECT_EQ(mode_of(dir / "nobodys"), 04777U);
  // At the limit it is copied.
  EXPECT_TRUE(copy_file_atomically(file("at-limit", limit, 0644, 0), dir / "dest"));
  EXPECT_EQ(fs::file_size(dir / "dest"), limit);
}

}  // namespace
}  // namespace ondrel
