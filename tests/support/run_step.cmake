# run_step(COMMAND...): runs one step of a build test script; a failure stops the script with the
# command and what it printed. What it printed is left in `step_output`.
function(run_step)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGV}\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()
