# Hardening of everything we build, as Debian builds its own packages: a
# stack protector, a read-only relocation table resolved at start, and the
# checked variants of the C library's string and memory functions.
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)
# _FORTIFY_SOURCE works only in optimised code (without it, glibc warns,
# and warnings are errors here) and gets in the sanitizers' way, which check
# the same calls themselves. It is undefined first, so that a level set in
# CXXFLAGS does not make a redefinition.
if(NOT ONDREL_SANITIZE)
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()
