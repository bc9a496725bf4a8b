// The utilities know none of the tool's records.
#include "records/outcome.hpp"
