# The lifecycle of application packages: the helper that their maintainer
# scripts call (LIBEXEC/ondrel/lifecycle, beside the commands it runs) and
# debhelper's ondrel addon (dh_ondrel, its sequence module, its snippets and
# its manual page), which puts calls of the helper into those scripts.

set(ONDREL_LIFECYCLE_DIR "${CMAKE_INSTALL_LIBEXECDIR}/ondrel")
install(PROGRAMS "${PROJECT_SOURCE_DIR}/lifecycle/lifecycle" DESTINATION "${ONDREL_LIFECYCLE_DIR}")

# Where debhelper looks for an addon's module and snippets.
install(FILES "${PROJECT_SOURCE_DIR}/debhelper/ondrel.pm"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/perl5/Debian/Debhelper/Sequence")
install(FILES "${PROJECT_SOURCE_DIR}/debhelper/autoscripts/postinst-ondrel"
              "${PROJECT_SOURCE_DIR}/debhelper/autoscripts/prerm-ondrel"
              "${PROJECT_SOURCE_DIR}/debhelper/autoscripts/postrm-ondrel"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/debhelper/autoscripts")

# dh_ondrel names the helper where this install puts it, and the version of
# ondrel that its packages then need. One script per helper's place and
# DESTDIR, so that installs at once (the tests' stage tree and a package build among
# them) do not share one.
install(CODE "
  get_filename_component(prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(lifecycle \"${ONDREL_LIFECYCLE_DIR}/lifecycle\")
  if(NOT IS_ABSOLUTE \"\${lifecycle}\")
    set(lifecycle \"\${prefix}/\${lifecycle}\")
  endif()
  if(NOT lifecycle MATCHES \"^[A-Za-z0-9_./+-]+\$\")
    message(FATAL_ERROR \"dh_ondrel cannot name a helper at \${lifecycle}\")
  endif()
  file(READ \"${PROJECT_SOURCE_DIR}/debhelper/dh_ondrel.in\" script)
  string(REPLACE \"@ONDREL_LIFECYCLE@\" \"\${lifecycle}\" script \"\${script}\")
  string(REPLACE \"@ONDREL_VERSION@\" \"${PROJECT_VERSION}\" script \"\${script}\")
  string(MD5 variant \"\$ENV{DESTDIR}|\${lifecycle}\")
  set(staged \"${CMAKE_BINARY_DIR}/dh_ondrel/\${variant}/dh_ondrel\")
  file(WRITE \"\${staged}\" \"\${script}\")
  file(INSTALL DESTINATION \"\${prefix}/${CMAKE_INSTALL_BINDIR}\" TYPE PROGRAM FILES \"\${staged}\")")

install(CODE "
  set(ONDREL_MANUAL_PAGE \"${PROJECT_SOURCE_DIR}/docs/dh_ondrel.1\")
  set(ONDREL_LIBEXEC_DIR \"${ONDREL_LIFECYCLE_DIR}\")
  set(ONDREL_MAN_DIR \"${CMAKE_INSTALL_MANDIR}\")
  set(ONDREL_MANUAL_STAGING \"${CMAKE_BINARY_DIR}/manual\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_manual_page.cmake\")")
