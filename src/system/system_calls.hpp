#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/expected.hpp"
#include "errors/system_error.hpp"
#include "system/unique_fd.hpp"

// One thin wrapper per system call that the tool makes. Each gives its
// result or a SystemError that names the call (and the path it was given,
// where it has one); none logs. Calls that the kernel may interrupt before
// they did anything are retried after EINTR; descriptors are opened
// close-on-exec. The calls themselves are listed, with what each gives, in
// system_call_list.def.
namespace ondrel::sys {

template <typename T>
using Result = Expected<T, SystemError>;
using Done = Expected<void, SystemError>;

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

#define ONDREL_SYSTEM_CALL(result, name, parameters, ...) [[nodiscard]] result name parameters;
#include "system/system_call_list.def"

// A file opened without O_CREAT needs no mode.
[[nodiscard]] inline Result<UniqueFd> open_at(int directory, const char* path, int flags) {
  return open_at(directory, path, flags, 0);
}

// The effective user of this process (geteuid, which cannot fail).
[[nodiscard]] inline uid_t effective_user() { return ::geteuid(); }

}  // namespace ondrel::sys
