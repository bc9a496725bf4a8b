/*
 * Exercises write_file_atomically and copy_file_atomically on real files, with a fresh temporary
 * directory for each test. Most tests call the function once and then look at what is left on
 * disk: the content, the mode bits, whether a link survived, and whether the target's ".ondrel"
 * temporary is gone. Several tests also compare the captured log, whose lines pair a level with a
 * message, so the wording and order of those messages are part of what is pinned here.
 */
#include "common/safe_file_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogLine;
using test::TempDir;
namespace fs = std::filesystem;

// Uses lstat, so a link would report its own bits and not those of the file it points to. The mask
// drops the file type but keeps the set-ID and sticky bits, which the copy test relies on.
mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777U;
}

// The old file is made 0600 first, so ending at 0644 shows that the mode is set by the writer and
// not inherited from the file being replaced.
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
  EXPECT_EQ(log.take(), (std::vector<LogLine>{{7, "To set mode 0o644 for " + target + ".ondrel"}}));
  // Empty content is a valid write: it must leave an empty file, not be refused or keep the
  // earlier text.
  EXPECT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(test::read_text_file(target), "");
  EXPECT_EQ(mode_of(target), 0644U);
}

TEST(WriteFileAtomically, NeverOpenToOthersWhateverTheUmask) {
  // With a umask of 0 the kernel masks nothing, so a file created with 0666 would stay 0666 unless
  // its mode were set afterwards. The umask belongs to the whole process, so it is put back before
  // anything is checked.
  const mode_t saved = ::umask(0);
  LogCapture log;
  TempDir dir;
  const std::string target = dir / "new/sub/a.conf";
  EXPECT_TRUE(write_file_atomically(target, "x"));
  ::umask(saved);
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
  // Both a and a/b were missing, yet only the deepest directory gets a log line, and it comes
  // before the line for the temporary file.
  EXPECT_EQ(log.take(), (std::vector<LogLine>{{7, "To set mode 0o755 for " + (dir / "a/b")},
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

// The leftover is longer than the new content on purpose: reusing it without truncating would
// leave its tail after "new".
TEST(WriteFileAtomically, ReusesALeftoverTemporary) {
  LogCapture log;
  TempDir dir;
  test::write_text_file(dir / "a.conf.ondrel", "leftover of a failed run, longer than the new content");
  EXPECT_TRUE(write_file_atomically(dir / "a.conf", "new"));
  EXPECT_EQ(test::read_text_file(dir / "a.conf"), "new");
  EXPECT_FALSE(fs::exists(dir / "a.conf.ondrel"));
}

TEST(WriteFileAtomically, RefusesPathsWithoutDirectoryOrName) {
  LogCapture log;
  TempDir dir;
  EXPECT_FALSE(write_file_atomically("x.conf", "x"));
  EXPECT_FALSE(write_file_atomically("/", "x"));
  // This path does have a parent, sub, which is created before the missing name is noticed. That
  // is why a mode line stands ahead of this refusal in the expected log.
  EXPECT_FALSE(write_file_atomically(dir / "sub/..", "x"));
  // The explicit length of 8 keeps the null byte and the b after it; built from the literal alone,
  // the string would end at "/tmp/a".
  EXPECT_FALSE(write_file_atomically(std::string("/tmp/a\0b", 8), "x"));
  EXPECT_EQ(log.take_messages(), (std::vector<std::string>{
                                     "Failed to write x.conf: Bad directory",
                                     "Failed to write /: Bad directory",
                                     "To set mode 0o755 for " + (dir / "sub"),
                                     "Failed to get name from file_path",
                                     "File path contains null bytes",
                                 }));
}

// A regular file stands where the directory should be, so the system's ENOTDIR (20) is reported,
// at level 4 where the mode lines have 7.
TEST(WriteFileAtomically, ParentThatIsAFileFailsWithSystemError) {
  LogCapture log;
  TempDir dir;
  test::write_text_file(dir / "file", "x");
  EXPECT_FALSE(write_file_atomically(dir / "file/a.conf", "x"));
  EXPECT_EQ(log.take(), (std::vector<LogLine>{{4, "Not a directory (os error 20)"}}));
}

TEST(WriteFileAtomically, PolicyDirectoryNameAnywhereUsesTheTopDirectory) {
  // The bus daemon reads every file that appears in its policy directory, so
  // the temporary file goes to the top directory of the canonical path (for
  // /etc/dbus-1/system.d that is /etc) and is renamed in.
  LogCapture log;
  TempDir dir;
  // The first element of an absolute path is "/" itself, so the next one is the top directory:
  // /tmp/abc gives "/tmp".
  const std::string top = "/" + std::next(dir.path().begin())->string();
  // The second case shows that a longer name starting with system.d matches too, the third that
  // the match need not start at the root nor end at the parent.
  for (const char* sub : {"etc/dbus-1/system.d", "etc/dbus-1/system.d2", "x/etc/dbus-1/system.d/sub"}) {
    const std::string parent = dir / sub;
    fs::create_directories(parent);
    EXPECT_TRUE(write_file_atomically(parent + "/N-ondrel.conf", "policy"));
    EXPECT_EQ(test::read_text_file(parent + "/N-ondrel.conf"), "policy");
    EXPECT_EQ(log.take(), (std::vector<LogLine>{{7, "To set mode 0o644 for " + top + "/N-ondrel.conf.ondrel"}})) << sub;
  }
}

TEST(CopyFileAtomically, KeepsSourceBitsAndReplacesALink) {
  TempDir dir;
  const std::string source = dir / "sdkA.service";
  test::write_text_file(source, "[Service]\nExecStart=/bin/true\n");
  ::chmod(source.c_str(), 02640);
  // The destination is a link to the application's own unit: that unit must
  // survive, and the link becomes the copy.
  fs::create_symlink(source, dir / "sdkA-dbus.service");
  // Source and destination lead to the same file here, so a copy that opened the destination
  // through the link would overwrite what it was reading. The mode 02640 differs from the 0644 of
  // a plain write and carries the set-group-ID bit, so it shows that the source's bits are taken
  // over.
  EXPECT_TRUE(copy_file_atomically(source, dir / "sdkA-dbus.service"));
  EXPECT_FALSE(fs::is_symlink(dir / "sdkA-dbus.service"));
  EXPECT_EQ(test::read_text_file(dir / "sdkA-dbus.service"), "[Service]\nExecStart=/bin/true\n");
  EXPECT_EQ(test::read_text_file(source), "[Service]\nExecStart=/bin/true\n");
  EXPECT_EQ(mode_of(dir / "sdkA-dbus.service"), 02640U);
  EXPECT_FALSE(fs::exists(dir / "sdkA-dbus.service.ondrel"));
}

TEST(CopyFileAtomically, FailuresLeaveDestinationAndNoTemporary) {
  TempDir dir;
  test::write_text_file(dir / "dest", "previous");
  fs::create_directory(dir / "a-directory");
  // The three sources fail differently: the first does not exist, the second is a directory, and
  // /dev/null opens and reads as empty, so it has to be refused for not being a regular file.
  for (const std::string& source : {dir / "missing", dir / "a-directory", std::string("/dev/null")}) {
    EXPECT_FALSE(copy_file_atomically(source, dir / "dest")) << source;
    EXPECT_EQ(test::read_text_file(dir / "dest"), "previous") << source;
    EXPECT_FALSE(fs::exists(dir / "dest.ondrel")) << source;
  }
}

}  // namespace
}  // namespace ondrel
