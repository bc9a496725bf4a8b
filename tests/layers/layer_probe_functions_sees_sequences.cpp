// functions must not see the sequences that use it.
#include "sequences.hpp"
