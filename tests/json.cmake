# The JSON reader: its rules, and the public JSON conformance files.
add_executable(json_reader_test json_reader_test.cpp)
target_link_libraries(json_reader_test PRIVATE ondrel_common GTest::gtest_main ondrel_warnings)
gtest_discover_tests(json_reader_test TEST_PREFIX "json_reader." NO_PRETTY_VALUES)

add_executable(json_suite_test json_suite_test.cpp)
target_link_libraries(json_suite_test PRIVATE ondrel_common GTest::gtest_main ondrel_warnings)
target_compile_definitions(json_suite_test PRIVATE
  ONDREL_JSON_SUITE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/json-test-suite/test_parsing")
gtest_discover_tests(json_suite_test TEST_PREFIX "json_suite.")
