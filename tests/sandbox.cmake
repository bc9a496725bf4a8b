# End-to-end tests run the installed executable inside the sandbox (a private
# mount namespace with scratch /etc, /usr/local and /run; see
# sandbox/ondrel-sandbox). The tests and their helpers need, at run time:
# bash, util-linux (unshare, setpriv), bsdutils, dbus-daemon, dbus-bin
# (dbus-send) and systemd (busctl).

find_package(PkgConfig REQUIRED)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

set(ONDREL_STAGE_DIR "${CMAKE_BINARY_DIR}/stage")

# The tree that the end-to-end tests run: the project installed into the
# build directory, with its relative command links.
add_test(NAME install_stage
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${ONDREL_STAGE_DIR})
set_tests_properties(install_stage PROPERTIES FIXTURES_SETUP stage)

# Owns a name on the sandbox's private bus.
add_executable(ondrel_test_bus_owner support/bus_owner.cpp)
target_link_libraries(ondrel_test_bus_owner PRIVATE PkgConfig::SYSTEMD ondrel_warnings)

add_library(ondrel_test_sandbox STATIC support/sandbox.cpp)
target_include_directories(ondrel_test_sandbox
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support
  PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(ondrel_test_sandbox PUBLIC GTest::gtest PRIVATE ondrel_warnings)
target_compile_definitions(ondrel_test_sandbox PRIVATE
  ONDREL_INSTALL_DIR="${ONDREL_STAGE_DIR}/${CMAKE_INSTALL_LIBEXECDIR}/ondrel"
  ONDREL_SANDBOX_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/sandbox/ondrel-sandbox"
  ONDREL_SANDBOX_SHIM_DIR="${CMAKE_CURRENT_SOURCE_DIR}/sandbox/shims"
  ONDREL_SANDBOX_BUS_TEMPLATE="${CMAKE_CURRENT_SOURCE_DIR}/sandbox/bus/system-bus.conf.in"
  ONDREL_BUS_OWNER="$<TARGET_FILE:ondrel_test_bus_owner>")
add_dependencies(ondrel_test_sandbox ondrel_test_bus_owner)

# ondrel_add_end_to_end_test(NAME SOURCE...): a GoogleTest executable whose
# tests run in the sandbox against the installed tree.
function(ondrel_add_end_to_end_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ondrel_test_sandbox GTest::gtest_main ondrel_warnings)
  gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES FIXTURES_REQUIRED stage)
endfunction()

# The harness itself; it needs no installed tree.
add_executable(sandbox_smoke_test sandbox_smoke_test.cpp)
target_link_libraries(sandbox_smoke_test PRIVATE ondrel_test_sandbox GTest::gtest_main ondrel_warnings)
gtest_discover_tests(sandbox_smoke_test TEST_PREFIX "sandbox.")
