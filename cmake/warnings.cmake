# Warnings are errors for all of our own targets.
add_library(ondrel_warnings INTERFACE)
target_compile_options(ondrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2
  -Wimplicit-fallthrough -Wcast-qual -Wmissing-declarations)
