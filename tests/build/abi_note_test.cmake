# cmake -DTOOLCHAIN=<file> -DPROJECT_DIR=<dir> -DWORK_DIR=<dir> -P abi_note_test.cmake
#
# Builds a small project with the armhf toolchain file and checks that the compiler printed
# nothing: the note of GCC 7.1's change in passing aggregates concerns only code mixed with
# objects of GCC 6 and older, and would bury the warnings that matter.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${WORK_DIR}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=MinSizeRel
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building failed:\n${out}")
endif()
if(out MATCHES "changed in GCC 7\\.1|note:|warning:")
  message(FATAL_ERROR "the armhf build printed notes:\n${out}")
endif()
message(STATUS "built without notes")
