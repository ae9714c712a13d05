# expect_failing_case(OUTPUT STATUS CASE WHY): fails the calling check unless `panelsim test`
# exited 1 (a case failed) and its OUTPUT shows CASE as failed; WHY says what should have made it
# fail ("the mutant", "without the trigger").
function(expect_failing_case output status case why)
  message("${output}")
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "expected exit status 1 (a case failed), got ${status}")
  endif()
  string(FIND "${output}" "FAIL  ${case} (" at)
  if(at LESS 0)
    message(FATAL_ERROR "${why} did not make \"${case}\" fail")
  endif()
endfunction()
