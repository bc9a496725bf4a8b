// common knows none of the tool's records.
#include "records/outcome.hpp"
