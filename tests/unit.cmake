add_library(ondrel_test_support STATIC support/log_capture.cpp)
target_include_directories(ondrel_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ondrel_test_support PUBLIC GTest::gtest PRIVATE ondrel_warnings)

add_executable(ondrel_unit_tests
  artefacts_test.cpp
  bus_inquiry_test.cpp
  fs_test.cpp
  manifest_test.cpp
  name_rules_test.cpp
  path_test.cpp
  safe_file_writer_test.cpp
  shell_test.cpp
  syslog_test.cpp
  user_name_rules_test.cpp
  utf8_test.cpp
  words_test.cpp)
target_link_libraries(ondrel_unit_tests PRIVATE ondrel_frontend ondrel_test_support GTest::gtest_main ondrel_warnings)
gtest_discover_tests(ondrel_unit_tests)
