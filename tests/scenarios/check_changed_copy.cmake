# Runs a copy of a scenario file and its project with a text of one of them changed (a trigger
# removed from the project, a stand-in device's register map changed in the scenarios), and fails
# unless the named case fails with a matching mismatch.
# Usage: cmake -DPANELSIM=... -DPROJECT=... -DSCENARIOS=... -DPLUGIN_DIR=... -DOUTPUT=...
#              -DCHANGE_IN=PROJECT|SCENARIOS -DTEXT=... -DCHANGED=<new text, empty: removed>
#              -DFAILING_CASE=... -DMISMATCH=<regex> -P check_changed_copy.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_failing_case.cmake)
set(changed_file ${${CHANGE_IN}})
file(READ ${changed_file} text)
string(FIND "${text}" "${TEXT}" at)
if(at LESS 0)
  message(FATAL_ERROR "'${TEXT}' is no longer in ${changed_file}")
endif()
string(REPLACE "${TEXT}" "${CHANGED}" text "${text}")
file(REMOVE_RECURSE ${OUTPUT})
file(COPY ${PROJECT} ${SCENARIOS} DESTINATION ${OUTPUT})
get_filename_component(changed_name ${changed_file} NAME)
file(WRITE ${OUTPUT}/${changed_name} "${text}")
get_filename_component(scenarios_name ${SCENARIOS} NAME)
execute_process(COMMAND ${PANELSIM} test ${OUTPUT}/${scenarios_name} --plugin-dir ${PLUGIN_DIR} --output ${OUTPUT}/cases
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(CHANGED STREQUAL "")
  set(change "removing '${TEXT}'")
else()
  set(change "changing '${TEXT}' to '${CHANGED}'")
endif()
expect_failing_case("${output}" "${status}" "${FAILING_CASE}" "${change}")
if(NOT output MATCHES "${MISMATCH}")
  message(FATAL_ERROR "no mismatch matches ${MISMATCH}")
endif()
