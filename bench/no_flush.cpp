// For a diagnosis only, never for the tool itself: preloaded into one run of
// ondrel (LD_PRELOAD), it turns fsync and fdatasync into no-ops, so that a
// benchmark can show what the flushes of config cost. It takes itself out of
// the environment at once, so that the children run as they always do.

#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int /*fd*/) { return 0; }
extern "C" int fdatasync(int /*fd*/) { return 0; }

namespace {

[[gnu::constructor]] void leave_children_alone() { ::unsetenv("LD_PRELOAD"); }

}  // namespace
