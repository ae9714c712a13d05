# cmake -DSOURCE_DIR=<toolkit> -DWORK_DIR=<scratch> -DPANELSIM=<panelsim> -P odd_path_build.cmake
#
# A build folder whose path holds a space and a non-ASCII letter configures and builds, and its
# plug-ins drive the CAN stand-ins of its device root: the root reaches the shell as one word.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)

set(top "${WORK_DIR}/odd path é")
set(build "${top}/build dir ü")
set(macros "${top}/macros")
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${macros}/canprobe/CMakeLists.txt"
     "add_macro_plugin(NAME canprobe ID 3f2a1c4e5d6b4a798c0d1e2f3a4b5c6d SOURCES canprobe.c)\n")
file(WRITE "${macros}/canprobe/canprobe.c"
"/* One frame out on can0 and back through the receiver; 2 when it returns whole. */
#include \"macro_runtime/macro_api.h\"

int _macro_main(HostCall host) {
  const uint8_t data[2] = {0x11, 0xA2};
  uint8_t got[8] = {0};
  (void)host;
  _SetCanParam(250000, 1);
  _CanSend(0x123, data, 2, 0);
  const int length = _CanDump(0x123, got, 0);
  _SetCanParam(250000, 0);
  return length == 2 && got[0] == 0x11 && got[1] == 0xA2 ? 2 : 100 + length;
}
")

run_step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B "${build}" -DCMAKE_BUILD_TYPE=Release
         -DBUILD_TESTING=OFF "-DMACRO_EXTRA_MACROS_DIR=${macros}")
run_step(${CMAKE_COMMAND} --build "${build}" --target canprobe can_standins)

file(WRITE "${top}/project.toml"
"[project]
plugin_dir = \"build dir ü/plugins\"
[[area]]
name = \"W\"
elements = 4
[macros.canprobe]
id = \"3f2a1c4e5d6b4a798c0d1e2f3a4b5c6d\"
")
# The macro answers 2 when the frame came back whole (a result that panelsim reports as non-zero).
execute_process(COMMAND ${PANELSIM} run "${top}/project.toml" canprobe --output "${top}/out"
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT out MATCHES "ran canprobe 1 time, result 2")
  message(FATAL_ERROR "the frame did not come back:\n${out}")
endif()
