# Runs the demo's scenarios over time on a copy of the demo project without one trigger, and fails
# unless the named case fails with a mismatch at a step of the scenario file.
# Usage: cmake -DPANELSIM=... -DPROJECT=... -DSCENARIOS=... -DPLUGIN_DIR=... -DOUTPUT=...
#              -DTRIGGER=<the trigger's line in the project> -DFAILING_CASE=... -DMISMATCH=<regex> -P
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_failing_case.cmake)
file(READ ${PROJECT} project)
string(FIND "${project}" "${TRIGGER}" at)
if(at LESS 0)
  message(FATAL_ERROR "'${TRIGGER}' is no longer in ${PROJECT}")
endif()
string(REPLACE "${TRIGGER}" "" project "${project}")
file(REMOVE_RECURSE ${OUTPUT})
get_filename_component(project_name ${PROJECT} NAME)
get_filename_component(scenarios_name ${SCENARIOS} NAME)
file(WRITE ${OUTPUT}/${project_name} "${project}")
file(COPY ${SCENARIOS} DESTINATION ${OUTPUT})
execute_process(COMMAND ${PANELSIM} test ${OUTPUT}/${scenarios_name} --plugin-dir ${PLUGIN_DIR} --output ${OUTPUT}/cases
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
expect_failing_case("${output}" "${status}" "${FAILING_CASE}" "removing the trigger")
if(NOT output MATCHES "${MISMATCH}")
  message(FATAL_ERROR "no mismatch matches ${MISMATCH}")
endif()
