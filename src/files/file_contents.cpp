#include "files/file_contents.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "errors/try.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {
namespace {

// Whether a read that gave count bytes of the asked ends a regular file
// whose text now holds total bytes and that had looked_at_size bytes when it
// was looked at. A regular file gives less than asked only at its end: once
// a read has come short with all the bytes the file had, the read that would
// find the end is spared. A size of 0 (a size that says nothing, as some
// file systems show) never ends it: such a file is read to its end.
bool short_read_ends_file(std::size_t count, std::size_t asked, std::size_t total, std::size_t looked_at_size) {
  return count < asked && looked_at_size > 0 && total >= looked_at_size;
}

// Reads from fd until its end, but never more than most bytes; the expected
// size sizes the buffer, so that the read which finds the end needs no larger
// one: the text is read in place, never copied. A file that grows meanwhile
// is read on a page at a time, the buffer growing as strings do.
sys::Result<std::string> read_up_to(int fd, std::size_t most, std::size_t expected_size) {
  constexpr std::size_t page = 4096;
  std::string content;
  content.reserve(std::min(expected_size, most) + 1);
  for (;;) {
    const std::size_t old_size = content.size();
    const std::size_t left = most - old_size;
    if (left == 0) {
      return content;
    }
    const std::size_t room = std::min(content.capacity() > old_size ? content.capacity() - old_size : page, left);
    content.resize(old_size + room);
    ONDREL_TRY_ASSIGN(const std::size_t count, sys::read(fd, content.data() + old_size, room));
    content.resize(old_size + count);
    if (count == 0 || short_read_ends_file(count, room, content.size(), expected_size)) {
      return content;
    }
  }
}

SystemError too_large() { return SystemError("read", EFBIG); }

}  // namespace

sys::Result<std::string> read_contents(const LookedAtFile& file, const ReadLimit& limit) {
  const auto size = static_cast<std::size_t>(std::max<off_t>(file.status_.st_size, 0));
  if (file.is_regular() && !limit.beginning_only && size > limit.bytes) {
    return Unexpected(too_large());
  }
  UniqueFd reopened;
  if (!file.readable_) {
    ONDREL_TRY_ASSIGN(reopened, file.reopened(-1));
  }
  const int fd = file.readable_ ? file.fd_.get() : reopened.get();
  // One byte past the limit tells a file that grew past it.
  const std::size_t most = limit.beginning_only ? limit.bytes : limit.bytes + 1;
  ONDREL_TRY_ASSIGN(std::string content, read_up_to(fd, most, size));
  if (content.size() > limit.bytes) {
    return Unexpected(too_large());
  }
  return content;
}

}  // namespace ondrel
