# cmake -DBUILD_DIR=<toolkit build> -DOUTSIDE_DIR=<outside project> -DWORK_DIR=<scratch>
#       [-DARMHF=ON] -P package_test.cmake
#
# The toolkit installed with `cmake --install` is a package that a project of its own uses:
# find_package(MacroToolkit) and add_macro_plugin build its plug-in, natively (which then runs in
# the installed panelsim) and with the package's armhf toolchain; its macros see only the public
# headers.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)

set(prefix ${WORK_DIR}/prefix)
set(package ${prefix}/lib/cmake/MacroToolkit)

# The package's own check of a plug-in: exactly the exports of its build, libc and libm only.
function(check_plugin plugin tool_prefix)
  run_step(${CMAKE_COMMAND} -DPLUGIN=${plugin} -DENTRY=main -DEXPORTS=${package}/macro_api_exports.txt
           -DNM=${tool_prefix}nm -DREADELF=${tool_prefix}readelf -DSTRIP=${tool_prefix}strip ${ARGN}
           -P ${package}/CheckPlugin.cmake)
endfunction()
file(REMOVE_RECURSE ${WORK_DIR})
run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed bin/panelsim include/macro_runtime/macro_api.h lib/cmake/MacroToolkit/MacroToolkitConfig.cmake
                  share/MacroToolkit/macro_runtime/src/request.h libexec/MacroToolkit/cansend2
                  share/doc/MacroToolkit/README.md share/doc/MacroToolkit/panelsim.md)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install holds no ${installed}")
  endif()
endforeach()

# The user's project lives apart from the toolkit's sources and build.
set(project ${WORK_DIR}/project)
file(COPY ${OUTSIDE_DIR}/CMakeLists.txt ${OUTSIDE_DIR}/valve_probe.cpp ${OUTSIDE_DIR}/project.toml
     DESTINATION ${project})

run_step(${CMAKE_COMMAND} -S ${project} -B ${project}/build -DCMAKE_PREFIX_PATH=${prefix})
run_step(${CMAKE_COMMAND} --build ${project}/build)
check_plugin(${project}/build/plugins/valve_probe.so "" -DHOST_EXPORTS=macro_set_device_calls)
execute_process(COMMAND ${prefix}/bin/panelsim run ${project}/project.toml valve_probe
                        --output ${project}/out
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
# 0x4B37, the CRC-16/MODBUS of "123456789", written to W 1.
if(NOT status EQUAL 0 OR NOT out MATCHES "ran valve_probe 1 time, result 0" OR NOT out MATCHES "W\\[1\\]: 0 -> 19255 \\(0x4b37\\)")
  message(FATAL_ERROR "the outside plug-in did not run as expected (${status}):\n${out}")
endif()

# A macro that reaches for the library's private headers does not compile.
file(COPY ${OUTSIDE_DIR}/private_header.cpp DESTINATION ${project})
file(APPEND ${project}/CMakeLists.txt
     "add_macro_plugin(NAME private_probe ID 1a2b3c4d5e6f4a7b8c9d0e1f2a3b4c5d SOURCES private_header.cpp)\n")
run_step(${CMAKE_COMMAND} -S ${project} -B ${project}/build)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${project}/build --target private_probe
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(status EQUAL 0 OR NOT out MATCHES "src/request.h")
  message(FATAL_ERROR "a macro included the library's private header (${status}):\n${out}")
endif()

if(ARMHF)
  set(armhf ${WORK_DIR}/project-armhf)
  file(COPY ${OUTSIDE_DIR}/CMakeLists.txt ${OUTSIDE_DIR}/valve_probe.cpp DESTINATION ${armhf})
  run_step(${CMAKE_COMMAND} -S ${armhf} -B ${armhf}/build
           -DCMAKE_TOOLCHAIN_FILE=${package}/toolchain-armhf.cmake -DMacroToolkit_DIR=${package}
           -DCMAKE_BUILD_TYPE=MinSizeRel)  # as the panel build
  run_step(${CMAKE_COMMAND} --build ${armhf}/build)
  run_step(readelf -h ${armhf}/build/plugins/valve_probe.so)
  if(NOT step_output MATCHES "Machine: +ARM")
    message(FATAL_ERROR "the armhf build made no ARM plug-in:\n${step_output}")
  endif()
  check_plugin(${armhf}/build/plugins/valve_probe.so arm-linux-gnueabihf-
               "-DLIBC_CALLS=system;fopen;open;ioctl;close" -DMAX_STRIPPED_BYTES=16384)
endif()
