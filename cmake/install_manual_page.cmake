# Run at install time: installs a page of docs/ (ondrel.8, in the section its
# name ends with) with the commands' directory as
# this install puts them (/usr/libexec/ondrel in the page of the source tree,
# which is what the Debian package installs).
#
# Set before include(): ONDREL_MANUAL_PAGE (the page), ONDREL_LIBEXEC_DIR and
# ONDREL_MAN_DIR (each relative to the install prefix, or absolute), and
# ONDREL_MANUAL_STAGING (a directory of the build tree for the edited page).

foreach(dir IN ITEMS ONDREL_LIBEXEC_DIR ONDREL_MAN_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

# The directory as roff text: a backslash, a hyphen and a space are
# characters of their own there.
set(commands_dir "${ONDREL_LIBEXEC_DIR}")
string(REPLACE "\\" "\\e" commands_dir "${commands_dir}")
string(REPLACE "-" "\\-" commands_dir "${commands_dir}")
string(REPLACE " " "\\ " commands_dir "${commands_dir}")

file(READ "${ONDREL_MANUAL_PAGE}" page)
string(REPLACE "/usr/libexec/ondrel" "${commands_dir}" page "${page}")

# One page per commands' directory and DESTDIR, so that installs to several
# places at once (the tests' stage tree and a package build among them) do not share one.
get_filename_component(name "${ONDREL_MANUAL_PAGE}" NAME)
string(MD5 variant "$ENV{DESTDIR}|${ONDREL_LIBEXEC_DIR}")
set(staged "${ONDREL_MANUAL_STAGING}/${variant}/${name}")
file(WRITE "${staged}" "${page}")
# file(INSTALL) puts DESTDIR in front by itself.
get_filename_component(section "${ONDREL_MANUAL_PAGE}" LAST_EXT)
string(SUBSTRING "${section}" 1 -1 section)
file(INSTALL DESTINATION "${ONDREL_MAN_DIR}/man${section}" TYPE FILE FILES "${staged}")
