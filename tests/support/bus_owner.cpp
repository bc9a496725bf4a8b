// Test helper: owns a well-known name on the system bus (the one that
// DBUS_SYSTEM_BUS_ADDRESS names) and serves one object at the name's object
// path, so that "busctl introspect NAME PATH" finds someone there; with
// --no-object it serves nothing, as many a real holder does.
//
// Usage: bus_owner NAME [--no-object]
// Writes "ready" on standard output once the name is ours and then serves
// until killed; exits with 1 when the bus refuses the name.
//
// Usage: bus_owner --try NAME...
// Asks for each name in turn and gives it back at once: writes one line per
// name, "NAME yes" when the bus let us own it, "NAME no" when its policy
// refused, and exits with 1 on any other answer.

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotReleaser {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Slot = std::unique_ptr<sd_bus_slot, SlotReleaser>;

constexpr const char* kInterface = "pilo.ondrel.test.Owner";

// pilo.acme.Viewer is served at /pilo/acme/Viewer.
std::string object_path(std::string name) {
  for (char& c : name) {
    if (c == '.') {
      c = '/';
    }
  }
  return "/" + name;
}

int ping(sd_bus_message* message, void* /*userdata*/, sd_bus_error* /*error*/) {
  return sd_bus_reply_method_return(message, "s", "pong");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Ping", "", "s", ping, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int fail(const char* what, int error) {
  std::fprintf(stderr, "bus_owner: %s: %s\n", what, std::strerror(-error));
  return 1;
}

// One connection asks for every name, so that hundreds of names cost one
// start of a process.
int try_each(sd_bus* bus, int count, char** names) {
  for (int i = 0; i < count; ++i) {
    const char* name = names[i];
    int r = sd_bus_request_name(bus, name, 0);
    if (r == -EACCES) {
      std::printf("%s no\n", name);
      continue;
    }
    if (r < 0) {
      return fail((std::string("cannot ask for ") + name).c_str(), r);
    }
    r = sd_bus_release_name(bus, name);
    if (r < 0) {
      return fail((std::string("cannot give back ") + name).c_str(), r);
    }
    std::printf("%s yes\n", name);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--try") == 0) {
    sd_bus* raw_bus = nullptr;
    const int r = sd_bus_open_system(&raw_bus);
    Bus bus(raw_bus);
    if (r < 0) {
      return fail("cannot connect to the system bus", r);
    }
    return try_each(bus.get(), argc - 2, argv + 2);
  }
  const bool serve_object = argc == 2;
  if (argc != 2 && (argc != 3 || std::strcmp(argv[2], "--no-object") != 0)) {
    std::fprintf(stderr, "usage: bus_owner NAME [--no-object]\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::string path = object_path(name);

  sd_bus* raw_bus = nullptr;
  int r = sd_bus_open_system(&raw_bus);
  Bus bus(raw_bus);
  if (r < 0) {
    return fail("cannot connect to the system bus", r);
  }
  sd_bus_slot* raw_slot = nullptr;
  if (serve_object) {
    r = sd_bus_add_object_vtable(bus.get(), &raw_slot, path.c_str(), kInterface, kVtable, nullptr);
    if (r < 0) {
      return fail(("cannot serve " + path).c_str(), r);
    }
  }
  Slot slot(raw_slot);
  r = sd_bus_request_name(bus.get(), name.c_str(), 0);
  if (r < 0) {
    return fail(("the bus refused the name " + name).c_str(), r);
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);

  for (;;) {
    r = sd_bus_process(bus.get(), nullptr);
    if (r < 0) {
      return fail("lost the bus", r);
    }
    if (r == 0) {
      r = sd_bus_wait(bus.get(), UINT64_MAX);
      if (r < 0) {
        return fail("lost the bus", r);
      }
    }
  }
}
