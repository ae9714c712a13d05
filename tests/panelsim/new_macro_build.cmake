# cmake -DPANELSIM=<panelsim> -DSOURCE_DIR=<toolkit> -DWORK_DIR=<scratch> [-DTOOLCHAIN_FILE=<file>]
#       -P new_macro_build.cmake
#
# A macro made with `panelsim new-macro` is built by the next build and runs in panelsim: the
# folder is created outside the toolkit (MACRO_EXTRA_MACROS_DIR), so the test leaves the source
# tree alone.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/macros)

run_step(${PANELSIM} new-macro valve_check --macros-dir ${WORK_DIR}/macros)
if(NOT step_output MATCHES "macro ID ([0-9a-f]+)")
  message(FATAL_ERROR "new-macro printed no macro ID:\n${step_output}")
endif()
set(id ${CMAKE_MATCH_1})

# The plug-in is built for the simulator under test: with its toolchain, if it has one.
set(toolchain_option "")
if(TOOLCHAIN_FILE)
  set(toolchain_option -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
run_step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Release
         -DBUILD_TESTING=OFF -DMACRO_BUILD_SIMULATOR=OFF -DMACRO_EXTRA_MACROS_DIR=${WORK_DIR}/macros
         ${toolchain_option})
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target valve_check)
if(NOT EXISTS ${WORK_DIR}/build/plugins/valve_check.so)
  message(FATAL_ERROR "the build made no plugins/valve_check.so")
endif()

file(WRITE ${WORK_DIR}/project.toml
"[project]
plugin_dir = \"build/plugins\"
[[area]]
name = \"W\"
elements = 4
[macros.valve_check]
id = \"${id}\"
")
run_step(${PANELSIM} run ${WORK_DIR}/project.toml valve_check --output ${WORK_DIR}/out)
if(NOT step_output MATCHES "ran valve_check 1 time, result 0")
  message(FATAL_ERROR "unexpected run:\n${step_output}")
endif()

# The starter scenario passes on the new plug-in.
run_step(${PANELSIM} test ${WORK_DIR}/macros/valve_check/valve_check.scenarios.toml
         --plugin-dir ${WORK_DIR}/build/plugins --output ${WORK_DIR}/scenarios)
if(NOT step_output MATCHES "1 passed, 0 failed")
  message(FATAL_ERROR "the starter scenario did not pass:\n${step_output}")
endif()

# The starter project names the plug-in folder relative to itself, never by an absolute path.
file(STRINGS ${WORK_DIR}/macros/valve_check/valve_check.project.toml plugin_line REGEX "^plugin_dir")
if(NOT plugin_line MATCHES "^plugin_dir = \"\\.\\./[^\"]*plugins\"")
  message(FATAL_ERROR "the starter project's plug-in folder is not relative to it: ${plugin_line}")
endif()
