# Warnings are errors for all of our own targets.
add_library(ondrel_warnings INTERFACE)
target_compile_options(ondrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2
  -Wimplicit-fallthrough -Wcast-qual -Wmissing-declarations)
# g++ 12 reports -Wrestrict on plain std::string concatenation at -O3, a known
# false positive of that compiler; it is turned off there alone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ondrel_warnings INTERFACE -Wno-restrict)
endif()
