#include "sequences.hpp"

namespace ondrel {

ExitStatus run_config(const ClaimRequest& /*request*/) { return 70; }

}  // namespace ondrel
