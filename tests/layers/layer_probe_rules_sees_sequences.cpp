// The rules must not see the sequences that use them.
#include "sequences/sequences.hpp"
