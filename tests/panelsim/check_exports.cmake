# cmake -DPROGRAM=<panelsim> -DNM=<nm> -P check_exports.cmake
#
# Fails when the simulator's executable exports any symbol: plug-ins reach it only through the
# pointers it hands them (HostCall, the device calls), never by binding to its names, and no C
# library function (system, ioctl, ...) is replaced.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${PROGRAM}
                OUTPUT_VARIABLE exported COMMAND_ERROR_IS_FATAL ANY)
string(STRIP "${exported}" exported)
if(NOT exported STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} exports symbols:\n${exported}")
endif()
