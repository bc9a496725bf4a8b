cmake_minimum_required(VERSION 3.25)

# Builds each probe of a set (PROBES) and compares with what it must do:
# the allowed ones build; in the layers, each wrong-way include fails because
# its header is not found; in the records, a Failure of success fails
# because the status is checked when it is built (not for some other
# reason).

if(PROBES STREQUAL "layers")
  set(probes
    "layer_probe_utilities_allowed|builds|"
    "layer_probe_utilities_sees_rules|fails|rules/name_rules.hpp"
    "layer_probe_utilities_sees_records|fails|records/outcome.hpp"
    "layer_probe_records_allowed|builds|"
    "layer_probe_records_sees_files|fails|files/path.hpp"
    "layer_probe_rules_allowed|builds|"
    "layer_probe_rules_sees_sequences|fails|sequences/sequences.hpp"
    "layer_probe_rules_sees_claims|fails|claims/claim_facts.hpp")
elseif(PROBES STREQUAL "records")
  set(probes
    "records_probe_failure_allowed|builds|"
    "records_probe_failure_of_success|refused|success_is_no_failure")
else()
  message(FATAL_ERROR "PROBES must be layers or records, not '${PROBES}'")
endif()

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
  elseif(expected STREQUAL "refused")
    # header is here the text by which the compiler names the reason.
    string(FIND "${output}" "${header}" reason)
    if(status EQUAL 0)
      message(SEND_ERROR "${target} builds: it must be refused")
      math(EXPR failures "${failures} + 1")
    elseif(reason EQUAL -1)
      message(SEND_ERROR "${target} failed, but not because of ${header}:\n${output}")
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
  message(FATAL_ERROR "${failures} probe(s) of the ${PROBES} did not do what they must")
endif()
message(STATUS "every probe of the ${PROBES} did what it must")
