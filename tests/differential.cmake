# Our JSON reader against a well-kept one: nlohmann/json (Debian's
# nlohmann-json3-dev), a header-only library that only this test uses.
find_package(nlohmann_json 3 REQUIRED)

add_executable(json_differential_test json_differential_test.cpp)
target_link_libraries(json_differential_test PRIVATE
  ondrel_common nlohmann_json::nlohmann_json GTest::gtest_main ondrel_warnings)
target_compile_definitions(json_differential_test PRIVATE
  ONDREL_JSON_SUITE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/json-test-suite/test_parsing")
gtest_discover_tests(json_differential_test TEST_PREFIX "json_differential.")
