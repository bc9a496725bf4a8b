# Failing system calls, crashes at every step of config and hostile
# manifests, all against the installed tree inside the sandbox. At run time
# they need strace (and, through the sandbox, what tests/sandbox.cmake lists);
# without a working strace the strace-based tests skip, except under CI.

option(ONDREL_LONG_FAULT_TESTS
  "Also register the crash sweep over every system call of config (ctest label 'long', several minutes)" OFF)

add_library(ondrel_faults_support STATIC faults_support.cpp)
target_include_directories(ondrel_faults_support PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}/faults
  ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(ondrel_faults_support PUBLIC ondrel_test_sandbox PRIVATE ondrel_warnings)
target_compile_definitions(ondrel_faults_support PRIVATE
  ONDREL_FAULTS_HELPER_DIR="${CMAKE_CURRENT_SOURCE_DIR}/faults")

ondrel_add_end_to_end_test(faults_syscall_test faults_syscall_test.cpp)
target_link_libraries(faults_syscall_test PRIVATE ondrel_faults_support)

ondrel_add_end_to_end_test(faults_crash_test faults_crash_test.cpp)
target_link_libraries(faults_crash_test PRIVATE ondrel_faults_support)

ondrel_add_end_to_end_test(faults_hostile_test faults_hostile_test.cpp)
target_link_libraries(faults_hostile_test PRIVATE ondrel_faults_support)

# The same crash sweep over every kind of system call that config makes, not
# only those that change files: built always, run only when asked for
# (cmake -DONDREL_LONG_FAULT_TESTS=ON, then ctest -L long).
add_executable(faults_crash_full_sweep faults_crash_test.cpp)
target_compile_definitions(faults_crash_full_sweep PRIVATE ONDREL_FULL_CRASH_SWEEP=1)
target_link_libraries(faults_crash_full_sweep PRIVATE ondrel_faults_support GTest::gtest_main ondrel_warnings)
if(ONDREL_LONG_FAULT_TESTS)
  gtest_discover_tests(faults_crash_full_sweep TEST_PREFIX "long."
    PROPERTIES FIXTURES_REQUIRED stage LABELS long)
endif()
