# The manual page, the Debian package (`cpack -G DEB` in the build
# directory) and the checks of both.

# The page names the commands where this install puts them.
install(CODE "
  set(ONDREL_MANUAL_PAGE \"${PROJECT_SOURCE_DIR}/docs/ondrel.8\")
  set(ONDREL_LIBEXEC_DIR \"${CMAKE_INSTALL_LIBEXECDIR}/ondrel\")
  set(ONDREL_MAN_DIR \"${CMAKE_INSTALL_MANDIR}\")
  set(ONDREL_MANUAL_STAGING \"${CMAKE_BINARY_DIR}/manual\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_manual_page.cmake\")")

# The licence, as the machine-readable copyright file that Debian asks for.
set(ONDREL_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set(ONDREL_COPYRIGHT_FILE ${CMAKE_BINARY_DIR}/copyright)
include(${CMAKE_CURRENT_LIST_DIR}/debian_copyright.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ONDREL_LICENSE_FILE})
install(FILES ${ONDREL_COPYRIGHT_FILE} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ONDREL_PACKAGE_MAINTAINER "ondrel maintainers <ondrel@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's own revision: Version is 0.2.0-1, as the top entry of the
# Debian changelog (docs/debian/changelog) says.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${ONDREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ONDREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "claim a D-Bus system bus name for an application package")
set(CPACK_PACKAGE_DESCRIPTION
    "ondrel lets an installed application package claim, keep or give up a
well-known name on the D-Bus system bus. A package manager runs it as root
through /usr/libexec/ondrel/config, remove or validate with the package's
manifest and the application's user. It checks the names against fixed rules,
the live bus and the installed service files, and writes or deletes the D-Bus
policy file, the interface link, the activation file and the systemd unit and
drop-in of the claim. It logs to the system log (tag ondrel) and answers with
its exit status; see ondrel(8). ondrel-preview shows what a command would do
on this machine, against its installed files and its bus, without changing
it; see ondrel-preview(8). ondrel-claims lists and checks every claim of the
host and gives up one whose package is gone; see ondrel-claims(8).")
# The package installs under /usr, whatever prefix the build tree has.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# What ondrel runs: busctl (systemd); the system bus that reads what it
# writes (dbus). logger (bsdutils), id and cut (coreutils), grep and sh are
# Essential, on every Debian system, and are not listed. ondrel-preview also
# runs mount, which is not Essential, dbus-daemon and systemd-analyze; the
# rest of what it runs (bash, unshare, setpriv, find, diff) is Essential.
# The lifecycle helper makes an application's user with useradd (passwd).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus, mount, passwd, systemd")
# debhelper's addon (dh_ondrel) comes with the helper it calls: a package
# built with Build-Depends: dh-sequence-ondrel gets both. It runs only where
# debhelper is installed, which brings the perl modules it uses.
set(CPACK_DEBIAN_PACKAGE_PROVIDES "dh-sequence-ondrel")
# The C and C++ run-time libraries and expat (libexpat1, the bus's XML
# parser, which reads the bus's policy files), as dpkg-shlibdeps (dpkg-dev)
# finds them; without it, what it finds for a Debian 12 build.
find_program(ONDREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ONDREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6 (>= 2.34), libexpat1 (>= 2.0.1), libgcc-s1 (>= 3.0), libstdc++6 (>= 5)")
endif()
# Debian keeps manual pages compressed, and asks for a changelog; the
# overrides say why lintian's remark on the first upload does not apply.
set(CPACK_ONDREL_DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/docs/debian/changelog)
set(CPACK_ONDREL_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/docs/debian/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS
    ${CMAKE_CURRENT_LIST_DIR}/compress_manual_pages.cmake
    ${CMAKE_CURRENT_LIST_DIR}/debian_package_files.cmake)
# Installed-Size as dpkg counts it.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_installed_size.cmake)
include(CPack)

if(ONDREL_BUILD_TESTS)
  # Renders cleanly (mandoc, groff, lexgrog), names this version and lists
  # the exit statuses of README.md; the page installed into the tests' stage
  # tree names the commands there.
  set(stage "${CMAKE_BINARY_DIR}/stage")
  add_test(NAME packaging.manual_page
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/manual_page_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
            ${stage}/${CMAKE_INSTALL_MANDIR}/man8/ondrel.8 ${stage}/${CMAKE_INSTALL_LIBEXECDIR}/ondrel)
  set_tests_properties(packaging.manual_page PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED stage)

  # The Debian package: its metadata and files, and the packaged ondrel
  # working in the sandbox.
  add_test(NAME packaging.debian_package
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/debian_package_test.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package-test)
  set_tests_properties(packaging.debian_package PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL ON)

  # The example application package (examples/debian-package), built with
  # dpkg-buildpackage and debhelper in a temporary directory, with the
  # ondrel addon of this build: its files, its maintainer scripts and
  # exactly the lintian tags its layout forces.
  add_test(NAME packaging.debhelper_example
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/debhelper_example_test.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging.debhelper_example PROPERTIES SKIP_RETURN_CODE 77)
endif()
