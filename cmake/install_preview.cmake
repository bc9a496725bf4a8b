# Run at install time: installs tools/ondrel-preview as SBIN/ondrel-preview
# with the directories of this install in place of its @NAME@ marks, so that
# the preview runs the ondrel installed beside it and no other.
#
# Set before include(): ONDREL_PREVIEW_SCRIPT (the script), ONDREL_PREVIEW_DIRS
# (pairs of a mark's NAME and a directory, relative to the install prefix or
# absolute), ONDREL_SBIN_DIR (likewise) and ONDREL_PREVIEW_STAGING (a
# directory of the build tree for the edited script).

# The prefix as an absolute path (cmake --install --prefix takes a relative
# one from the working directory).
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

file(READ "${ONDREL_PREVIEW_SCRIPT}" script)
set(dirs ${ONDREL_PREVIEW_DIRS})
set(marks "")
while(dirs)
  list(POP_FRONT dirs name dir)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${prefix}/${dir}")
  endif()
  # The script holds each directory in single quotes.
  if(dir MATCHES "'")
    message(FATAL_ERROR "ondrel-preview cannot be installed where a path holds a single quote: ${dir}")
  endif()
  string(REPLACE "@${name}@" "${dir}" script "${script}")
  string(APPEND marks "${dir}")
endwhile()
if(script MATCHES "'@[A-Z_]+@'")
  message(FATAL_ERROR "ondrel-preview: a directory mark is left unset: ${CMAKE_MATCH_0}")
endif()

set(sbin "${ONDREL_SBIN_DIR}")
if(NOT IS_ABSOLUTE "${sbin}")
  set(sbin "${prefix}/${sbin}")
endif()
# One script per set of directories and DESTDIR, so that installs to several
# places at once (the tests' stage tree and a package build among them) do not share one.
string(MD5 variant "$ENV{DESTDIR}|${marks}")
set(staged "${ONDREL_PREVIEW_STAGING}/${variant}/ondrel-preview")
file(WRITE "${staged}" "${script}")
# file(INSTALL) puts DESTDIR in front by itself.
file(INSTALL DESTINATION "${sbin}" TYPE PROGRAM FILES "${staged}")
