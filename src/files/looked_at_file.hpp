#pragma once

#include <sys/stat.h>

#include <string>

#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

struct ReadLimit;

// Whether a symbolic link at the name leads to its target (a dangling one
// gives ENOENT) or is looked at itself.
enum class Links : unsigned char { followed, not_followed };

// A file looked at before anything of it is read: its status (a link's own
// where links are not followed) and a descriptor of that very file, which
// cannot read it unless a directory's listing opened it for reading already.
// Looking opens no device and waits on no FIFO, and what is decided on the
// status holds for the very file that is read afterwards (read_contents),
// whatever happens to the path meanwhile.
class LookedAtFile {
 public:
  [[nodiscard]] const struct stat& status() const { return status_; }
  [[nodiscard]] bool is_regular() const { return S_ISREG(status_.st_mode); }
  // The status of the very file as it is now: one that grew while it was
  // read tells its new size.
  [[nodiscard]] sys::Result<struct stat> status_now() const { return sys::fstat(fd_.get()); }

 private:
  friend class DirectoryListing;
  friend sys::Result<LookedAtFile> look_at(int directory, const std::string& name, Links links);
  friend mode_t reaching_read_bits(const LookedAtFile& file);
  friend sys::Result<std::string> read_contents(const LookedAtFile& file, const ReadLimit& limit);

  LookedAtFile(UniqueFd fd, const struct stat& status, bool readable)
      : fd_(std::move(fd)), status_(status), readable_(readable) {}

  // This very file open for reading, if it is a regular file: the handle is
  // reopened through own_descriptors (this process's /proc/self/fd, opened
  // by a reader of many files), or through the whole path /proc/self/fd/N,
  // never through the name it was looked at by. A directory gives EISDIR and
  // anything else that is no regular file EINVAL, without opening it.
  [[nodiscard]] sys::Result<UniqueFd> reopened(int own_descriptors) const;

  UniqueFd fd_;
  struct stat status_ {};
  bool readable_ = false;
};

// Looks at what name in directory (AT_FDCWD: a path) names, through a
// descriptor that cannot read it (O_PATH).
[[nodiscard]] sys::Result<LookedAtFile> look_at(int directory, const std::string& name, Links links);

// Which of the file's group and others read bits (S_IRGRP, S_IROTH) really
// let someone read it where it is, on the real path of the file (links
// resolved): others read it when every directory from / down lets others
// search it; the group counts only when it is root's group (gid 0), which a
// copy made by root gets, and every directory lets others or root's group
// search it. A file whose path cannot be told (one already deleted, say)
// reaches nobody through these bits.
[[nodiscard]] mode_t reaching_read_bits(const LookedAtFile& file);

}  // namespace ondrel
