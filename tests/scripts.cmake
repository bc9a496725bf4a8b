# Checks of the repository's scripts: every shell script passes shellcheck,
# and ./try works on the examples (against the installed stage tree).

add_test(NAME scripts.shellcheck
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/shellcheck_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(scripts.shellcheck PROPERTIES SKIP_RETURN_CODE 77)

add_test(NAME scripts.try_examples
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/try_test.sh ${PROJECT_SOURCE_DIR}
          ${ONDREL_STAGE_DIR}/${CMAKE_INSTALL_LIBEXECDIR}/ondrel)
set_tests_properties(scripts.try_examples PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED stage)

# ondrel-preview, installed into the stage tree, in the sandbox as the host.
add_test(NAME scripts.preview
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/preview_test.sh ${PROJECT_SOURCE_DIR}
          ${ONDREL_STAGE_DIR}/${CMAKE_INSTALL_SBINDIR}/ondrel-preview)
set_tests_properties(scripts.preview PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED stage)
