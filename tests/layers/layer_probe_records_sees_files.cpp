// Of the utilities, the records see errors/ alone: no file is read there.
#include "files/path.hpp"
