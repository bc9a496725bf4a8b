#include "sequences.hpp"

namespace ondrel {

ExitStatus run_remove(const ClaimRequest& /*request*/) { return 70; }

}  // namespace ondrel
