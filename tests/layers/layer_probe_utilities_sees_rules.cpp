// The utilities must not see the rules built on them.
#include "rules/name_rules.hpp"
