# Runs scenarios with a mutant plug-in and fails unless the named case fails (with a mismatch
# that matches MISMATCH, when it is not empty).
# Usage: cmake -DPANELSIM=... -DSCENARIOS=... -DPLUGIN_DIR=... -DOUTPUT=... -DFAILING_CASE=...
#              [-DMISMATCH=<regex>] -P
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_failing_case.cmake)
execute_process(COMMAND ${PANELSIM} test ${SCENARIOS} --plugin-dir ${PLUGIN_DIR} --output ${OUTPUT} -j 2
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
expect_failing_case("${output}" "${status}" "${FAILING_CASE}" "the mutant")
if(NOT MISMATCH STREQUAL "" AND NOT output MATCHES "${MISMATCH}")
  message(FATAL_ERROR "no mismatch matches ${MISMATCH}")
endif()
