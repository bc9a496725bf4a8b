// common must not see the rules built on it.
#include "functions/name_rules.hpp"
