# ondrel-preview: the script (PREFIX/sbin/ondrel-preview, its directories
# fixed when it is installed), its helpers that ondrel finds first on PATH
# (a recording logger, a busctl that starts no service) and the stager of
# the package's files, the parts it shares with ./try, the exit status table
# and its manual page; and the page of ondrel-claims, installed beside it.

set(ONDREL_PREVIEW_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/ondrel-preview")
set(ONDREL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/ondrel")

# The exit status table, written by ondrel_status_table when ondrel is built.
install(FILES "${ONDREL_EXIT_STATUSES}" "${PROJECT_SOURCE_DIR}/tools/report.sh"
        DESTINATION "${ONDREL_DATA_DIR}")
# The logger is the test sandbox's: it records each call instead of logging.
install(PROGRAMS "${PROJECT_SOURCE_DIR}/tools/preview-helpers/busctl" "${PROJECT_SOURCE_DIR}/tests/sandbox/shims/logger"
        DESTINATION "${ONDREL_PREVIEW_HELPER_DIR}")

# What copies a package's files for the preview and ./try, as root, without
# following a link, opening a FIFO or device, or reading more than 1 MiB.
add_executable(ondrel_stage_file "${PROJECT_SOURCE_DIR}/tools/stage_file.cpp")
set_target_properties(ondrel_stage_file PROPERTIES OUTPUT_NAME ondrel-stage-file)
target_link_libraries(ondrel_stage_file PRIVATE ondrel_utilities ondrel_warnings)
install(TARGETS ondrel_stage_file RUNTIME DESTINATION "${ONDREL_PREVIEW_HELPER_DIR}")
# A stripped install drops the compilers' version notes too, as for ondrel.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(executable \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ONDREL_PREVIEW_HELPER_DIR}/ondrel-stage-file\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${executable}\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"cannot remove the .comment section of \${executable}\")
    endif()
  endif()")

install(CODE "
  set(ONDREL_PREVIEW_SCRIPT \"${PROJECT_SOURCE_DIR}/tools/ondrel-preview\")
  set(ONDREL_PREVIEW_DIRS
      ONDREL_COMMANDS_DIR \"${CMAKE_INSTALL_LIBEXECDIR}/ondrel\"
      ONDREL_PREVIEW_HELPER_DIR \"${ONDREL_PREVIEW_HELPER_DIR}\"
      ONDREL_DATA_DIR \"${ONDREL_DATA_DIR}\")
  set(ONDREL_SBIN_DIR \"${CMAKE_INSTALL_SBINDIR}\")
  set(ONDREL_PREVIEW_STAGING \"${CMAKE_BINARY_DIR}/preview\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_preview.cmake\")")

foreach(page IN ITEMS ondrel-preview ondrel-claims)
  install(CODE "
    set(ONDREL_MANUAL_PAGE \"${PROJECT_SOURCE_DIR}/docs/${page}.8\")
    set(ONDREL_LIBEXEC_DIR \"${CMAKE_INSTALL_LIBEXECDIR}/ondrel\")
    set(ONDREL_MAN_DIR \"${CMAKE_INSTALL_MANDIR}\")
    set(ONDREL_MANUAL_STAGING \"${CMAKE_BINARY_DIR}/manual\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/install_manual_page.cmake\")")
endforeach()

if(ONDREL_BUILD_TESTS)
  # The manual page renders cleanly and gives the script's statuses; the one
  # installed into the tests' stage tree names the ondrel there.
  add_test(NAME packaging.preview_manual_page
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/preview_manual_page_test.sh ${PROJECT_SOURCE_DIR}
            ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/stage/${CMAKE_INSTALL_MANDIR}/man8/ondrel-preview.8
            ${CMAKE_BINARY_DIR}/stage/${CMAKE_INSTALL_LIBEXECDIR}/ondrel)
  set_tests_properties(packaging.preview_manual_page PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED stage)
  # ondrel-claims' page likewise, with the statuses of its source.
  add_test(NAME packaging.claims_manual_page
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/preview_manual_page_test.sh ${PROJECT_SOURCE_DIR}
            ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/stage/${CMAKE_INSTALL_MANDIR}/man8/ondrel-claims.8
            ${CMAKE_BINARY_DIR}/stage/${CMAKE_INSTALL_LIBEXECDIR}/ondrel ondrel-claims
            ${PROJECT_SOURCE_DIR}/src/claims/claims_status.hpp)
  set_tests_properties(packaging.claims_manual_page PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED stage)
endif()
