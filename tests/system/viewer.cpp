// The application of the booted-system suite's acme-viewer package: takes
// pilo.acme.Viewer on the system bus and serves /pilo/acme/Viewer with
//
//   pilo.acme.Viewer.Process.Pid() -> u       its own process id, at once
//   pilo.acme.Viewer.Process.SlowPid() -> u   the same, one second later
//   pilo.zorv.Backend.Pid() -> u              the restricted interface
//
// so that a test can tell which process answered and whether a slow answer
// survives bus activation. SIGTERM ends it at once, as it ends most
// programs, also in the middle of a slow answer. Ends with 1 when the bus
// refuses the name or goes away. "viewer --ask NAME" only asks for NAME and
// ends with 0 when the bus gives it.

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

constexpr const char* kName = "pilo.acme.Viewer";
constexpr const char* kPath = "/pilo/acme/Viewer";

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

int pid(sd_bus_message* message, void* /*userdata*/, sd_bus_error* /*error*/) {
  return sd_bus_reply_method_return(message, "u", own_pid());
}

int slow_pid(sd_bus_message* message, void* /*userdata*/, sd_bus_error* /*error*/) {
  ::sleep(1);
  return sd_bus_reply_method_return(message, "u", own_pid());
}

const sd_bus_vtable kProcessVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Pid", "", "u", pid, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SlowPid", "", "u", slow_pid, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kBackendVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Pid", "", "u", pid, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int fail(const char* what, int error) {
  std::fprintf(stderr, "viewer: %s: %s\n", what, std::strerror(-error));
  return 1;
}

// With "--ask NAME" it only asks the bus for that name and says whether it
// got it: what the bus's policy lets its user own.
int ask_for(const Bus& bus, const char* name) {
  const int r = sd_bus_request_name(bus.get(), name, 0);
  if (r < 0) {
    std::fprintf(stderr, "viewer: the bus refused the name %s: %s\n", name, std::strerror(-r));
    return 1;
  }
  std::fprintf(stderr, "viewer: the bus gave the name %s\n", name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sd_bus* raw_bus = nullptr;
  int r = sd_bus_open_system(&raw_bus);
  const Bus bus(raw_bus);
  if (r < 0) {
    return fail("cannot connect to the system bus", r);
  }
  if (argc == 3 && std::strcmp(argv[1], "--ask") == 0) {
    return ask_for(bus, argv[2]);
  }
  r = sd_bus_add_object_vtable(bus.get(), nullptr, kPath, "pilo.acme.Viewer.Process", kProcessVtable, nullptr);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(bus.get(), nullptr, kPath, "pilo.zorv.Backend", kBackendVtable, nullptr);
  }
  if (r < 0) {
    return fail("cannot serve /pilo/acme/Viewer", r);
  }
  r = sd_bus_request_name(bus.get(), kName, 0);
  if (r < 0) {
    return fail("the bus refused the name pilo.acme.Viewer", r);
  }
  std::fprintf(stderr, "viewer: serving pilo.acme.Viewer as process %u\n", own_pid());
  for (;;) {
    r = sd_bus_process(bus.get(), nullptr);
    if (r == 0) {
      r = sd_bus_wait(bus.get(), UINT64_MAX);
    }
    if (r < 0) {
      return fail("lost the bus", r);
    }
  }
}
