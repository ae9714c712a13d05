# Runs the demo's scenarios with a mutant plug-in and fails unless the named case fails.
# Usage: cmake -DPANELSIM=... -DSCENARIOS=... -DPLUGIN_DIR=... -DOUTPUT=... -DFAILING_CASE=... -P
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PANELSIM} test ${SCENARIOS} --plugin-dir ${PLUGIN_DIR} --output ${OUTPUT} -j 2
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
message("${output}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "expected exit status 1 (a case failed), got ${status}")
endif()
string(FIND "${output}" "FAIL  ${FAILING_CASE} (" at)
if(at LESS 0)
  message(FATAL_ERROR "the mutant did not make \"${FAILING_CASE}\" fail")
endif()
