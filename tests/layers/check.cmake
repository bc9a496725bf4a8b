cmake_minimum_required(VERSION 3.25)

# Builds each probe of the layers and compares with what it must do: the
# allowed ones build, and each wrong-way include fails because its header is
# not found (not for some other reason).

set(probes
  "layer_probe_common_allowed|builds|"
  "layer_probe_common_sees_functions|fails|functions/name_rules.hpp"
  "layer_probe_common_sees_records|fails|records/outcome.hpp"
  "layer_probe_functions_allowed|builds|"
  "layer_probe_functions_sees_sequences|fails|sequences.hpp")

set(failures 0)
foreach(probe IN LISTS probes)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 target)
  list(GET fields 1 expected)
  list(GET fields 2 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "builds")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${target} must build, but:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(REGEX MATCH "${header}['`\"]?:? (No such file or directory|file not found)" missing "${output}")
    if(status EQUAL 0)
      message(SEND_ERROR "${target} builds: the include of ${header} must fail")
      math(EXPR failures "${failures} + 1")
    elseif(NOT missing)
      message(SEND_ERROR "${target} failed, but not because ${header} is not found:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} probe(s) of the layers did not do what they must")
endif()
message(STATUS "every probe of the layers did what it must")
