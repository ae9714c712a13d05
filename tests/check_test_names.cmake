# Fails when a test of the build carries a name that a reader cannot use: a parameter printed as
# raw bytes (it changes with addresses), or a name too long to read on one line of ctest's output.
# cmake -DCTEST=<ctest> -DBUILD_DIR=<build dir> -DMAX_LENGTH=<characters> -P check_test_names.cmake
execute_process(COMMAND ${CTEST} -N --test-dir ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N in ${BUILD_DIR} failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(bad "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  string(LENGTH "${name}" length)
  if(name MATCHES "GetParam|-byte object" OR length GREATER MAX_LENGTH)
    string(APPEND bad "\n  ${name} (${length} characters)")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N in ${BUILD_DIR} listed no test")
endif()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "test names that print their parameter's value or exceed ${MAX_LENGTH} "
                      "characters (give the parameter a name):${bad}")
endif()
