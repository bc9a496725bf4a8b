// The rules must not see the administrator's front end that uses them.
#include "claims/claim_facts.hpp"
