# The warnings of all of our own targets. They are errors only where the
# project's developers and CI ask for it (the presets turn the option on):
# a packager's build, or one with a compiler newer than ours, must not stop
# at a warning that a later release of a compiler or a library adds.
option(ONDREL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (on in the presets and CI)" OFF)

add_library(ondrel_warnings INTERFACE)
target_compile_options(ondrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2
  -Wimplicit-fallthrough -Wcast-qual -Wmissing-declarations)
if(ONDREL_WARNINGS_AS_ERRORS)
  target_compile_options(ondrel_warnings INTERFACE -Werror)
endif()
# g++ 12 reports -Wrestrict on plain std::string concatenation at -O3, a known
# false positive of that compiler; it is turned off there alone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ondrel_warnings INTERFACE -Wno-restrict)
endif()
