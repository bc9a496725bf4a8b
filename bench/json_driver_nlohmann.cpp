// The same work as bench_json_driver, done with nlohmann/json: read the file
// as read_manifest does, parse it (which checks the UTF-8 of its strings) and
// look up the four values; and the same on bytes read beforehand. Command
// line and output: json_driver.hpp.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "system/unique_fd.hpp"
#include "json_driver.hpp"

namespace {

using nlohmann::json;

// Reads the file with the same system calls as read_manifest: a stat to see
// that it is there, an open of the path alone and its fstat (so that only a
// regular file is ever opened for reading), the open for reading through
// /proc/self/fd, and reads until one finds the end.
bool read_file(const char* path, std::string& content) {
  struct stat status {};
  if (::stat(path, &status) != 0) {
    return false;
  }
  const ondrel::UniqueFd handle(::open(path, O_PATH | O_CLOEXEC));
  if (!handle.valid() || ::fstat(handle.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
  const ondrel::UniqueFd fd(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    return false;
  }
  content.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == content.size()) {
      content.resize(2 * content.size());
    }
    const ssize_t count = ::read(fd.get(), content.data() + done, content.size() - done);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return false;
    }
    if (count == 0) {
      content.resize(done);
      return true;
    }
    done += static_cast<std::size_t>(count);
  }
}

// The member key of an object, or nullptr.
const json* member(const json* value, const char* key) {
  if (value == nullptr || !value->is_object()) {
    return nullptr;
  }
  const auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}

bool is_string(const json* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

bool right(const json& root) {
  if (root.is_discarded()) {
    std::fprintf(stderr, "bench_json_driver_nlohmann: not JSON\n");
    return false;
  }
  const json* setup = member(member(&root, "piloPackageConf"), "setup");
  const json* names = member(member(member(&root, "resources"), "dbus"), "ownedNames");
  if (names == nullptr || !names->is_array() || names->empty()) {
    return false;
  }
  const json* first = &names->front();
  const json* activation = member(first, "activation");
  return is_string(member(setup, "appName"), "Viewer") && is_string(member(setup, "vendor"), "Acme") &&
         is_string(member(first, "bus"), "pilo.acme.Viewer") && activation != nullptr && activation->is_boolean() &&
         activation->get<bool>();
}

bool from_text(const std::string& bytes) { return right(json::parse(bytes, nullptr, false)); }

bool from_file(const char* path) {
  std::string bytes;
  return read_file(path, bytes) && from_text(bytes);
}

}  // namespace

int main(int argc, char** argv) { return bench::run_driver(argc, argv, from_file, from_text, read_file); }
