# Runs a copy of a scenario file, and its project, with a text of the scenario file changed (a
# stand-in device's register map), and fails unless the named case fails with a matching mismatch.
# Usage: cmake -DPANELSIM=... -DPROJECT=... -DSCENARIOS=... -DPLUGIN_DIR=... -DOUTPUT=...
#              -DTEXT=... -DCHANGED=... -DFAILING_CASE=... -DMISMATCH=<regex> -P
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_failing_case.cmake)
file(READ ${SCENARIOS} scenarios)
string(FIND "${scenarios}" "${TEXT}" at)
if(at LESS 0)
  message(FATAL_ERROR "'${TEXT}' is no longer in ${SCENARIOS}")
endif()
string(REPLACE "${TEXT}" "${CHANGED}" scenarios "${scenarios}")
file(REMOVE_RECURSE ${OUTPUT})
get_filename_component(scenarios_name ${SCENARIOS} NAME)
file(WRITE ${OUTPUT}/${scenarios_name} "${scenarios}")
file(COPY ${PROJECT} DESTINATION ${OUTPUT})
execute_process(COMMAND ${PANELSIM} test ${OUTPUT}/${scenarios_name} --plugin-dir ${PLUGIN_DIR} --output ${OUTPUT}/cases
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
expect_failing_case("${output}" "${status}" "${FAILING_CASE}" "changing '${TEXT}' to '${CHANGED}'")
if(NOT output MATCHES "${MISMATCH}")
  message(FATAL_ERROR "no mismatch matches ${MISMATCH}")
endif()
