# The manual page, and the checks of it and of the Debian package that the
# source package (debian/) builds.

# The page names the commands where this install puts them.
install(CODE "
  set(ONDREL_MANUAL_PAGE \"${PROJECT_SOURCE_DIR}/docs/ondrel.8\")
  set(ONDREL_LIBEXEC_DIR \"${CMAKE_INSTALL_LIBEXECDIR}/ondrel\")
  set(ONDREL_MAN_DIR \"${CMAKE_INSTALL_MANDIR}\")
  set(ONDREL_MANUAL_STAGING \"${CMAKE_BINARY_DIR}/manual\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_manual_page.cmake\")")

# The licence, as the machine-readable copyright file of the Debian
# package (debian/copyright), which covers the whole source tree.
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(ONDREL_BUILD_TESTS)
  # Renders cleanly (mandoc, groff, lexgrog), names this version and lists
  # the exit statuses of README.md; the page installed into the tests' stage
  # tree names the commands there.
  set(stage "${CMAKE_BINARY_DIR}/stage")
  add_test(NAME packaging.manual_page
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/manual_page_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
            ${stage}/${CMAKE_INSTALL_MANDIR}/man8/ondrel.8 ${stage}/${CMAKE_INSTALL_LIBEXECDIR}/ondrel)
  set_tests_properties(packaging.manual_page PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED stage)

  # The Debian package that the source package builds (the fixture deb,
  # tests/CMakeLists.txt): its metadata and files, and the packaged ondrel
  # working in the sandbox. The package is the same whatever this build
  # tree is, so the sanitizer builds leave it to the plain ones.
  if(NOT ONDREL_SANITIZE)
    add_test(NAME packaging.debian_package
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/debian_package_test.sh
              ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${ONDREL_DEB_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package-test)
    set_tests_properties(packaging.debian_package PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED deb)
  endif()

  # The example application package (examples/debian-package), built with
  # dpkg-buildpackage and debhelper in a temporary directory, with the
  # ondrel addon of this build: its files, its maintainer scripts and
  # exactly the lintian tags its layout forces.
  add_test(NAME packaging.debhelper_example
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/debhelper_example_test.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(packaging.debhelper_example PROPERTIES SKIP_RETURN_CODE 77)
endif()
