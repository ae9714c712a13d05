# cmake -DBUILD_DIR=<toolkit build> -DOUTSIDE_DIR=<outside project> -DWORK_DIR=<scratch>
#       [-DARMHF=ON -DPANEL_LIBC_CALLS=<names> -DPANEL_MAX_BYTES=<n>] -P package_test.cmake
#
# The toolkit installed with `cmake --install` is a package that a project of its own uses:
# find_package(MacroToolkit) and add_macro_plugin build its plug-in, natively (which then runs in
# the installed panelsim) and with the package's armhf toolchain; its macros see only the public
# headers. The package stands on its own: installed into one prefix, it is used from another that
# it was copied to (the first removed), its files name no path of the build tree, and the
# installed panelsim serves the CAN tools from the user's own device root ($XDG_RUNTIME_DIR, here
# a scratch folder), never from the build's. The project enables CXX only and names no build type.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)

set(installed_prefix ${WORK_DIR}/installed)
set(prefix ${WORK_DIR}/moved/prefix)
set(package ${prefix}/lib/cmake/MacroToolkit)

# The package's own check of a plug-in: exactly the exports of its build, libc and libm only.
function(check_plugin plugin tool_prefix)
  run_step(${CMAKE_COMMAND} -DPLUGIN=${plugin} -DENTRY=main -DEXPORTS=${package}/macro_api_exports.txt
           -DNM=${tool_prefix}nm -DREADELF=${tool_prefix}readelf -DSTRIP=${tool_prefix}strip ${ARGN}
           -P ${package}/CheckPlugin.cmake)
endfunction()
file(REMOVE_RECURSE ${WORK_DIR})
run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed_prefix})
# Moved to another prefix, the first removed: nothing may depend on where it was installed.
file(MAKE_DIRECTORY ${prefix})
file(COPY ${installed_prefix}/ DESTINATION ${prefix} USE_SOURCE_PERMISSIONS)
file(REMOVE_RECURSE ${installed_prefix})
# The package's files name no path of the build tree.
file(GLOB_RECURSE package_files ${prefix}/lib/cmake/*)
foreach(package_file IN LISTS package_files)
  file(READ ${package_file} package_text)
  string(FIND "${package_text}" "${BUILD_DIR}" at)
  if(at GREATER_EQUAL 0)
    message(FATAL_ERROR "${package_file} names the build tree ${BUILD_DIR}")
  endif()
endforeach()
foreach(installed bin/panelsim include/macro_runtime/macro_api.h lib/cmake/MacroToolkit/MacroToolkitConfig.cmake
                  share/MacroToolkit/macro_runtime/src/request.h libexec/MacroToolkit/cansend2
                  share/doc/MacroToolkit/README.md share/doc/MacroToolkit/panelsim.md)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install holds no ${installed}")
  endif()
endforeach()

# The user's project lives apart from the toolkit's sources and build.
set(project ${WORK_DIR}/project)
file(COPY ${OUTSIDE_DIR}/CMakeLists.txt ${OUTSIDE_DIR}/valve_probe.cpp ${OUTSIDE_DIR}/can_probe.cpp
          ${OUTSIDE_DIR}/project.toml
     DESTINATION ${project})

# CXX only, no build type: the package enables C and builds RelWithDebInfo, with debugging
# information, so that a crash report names the source line.
run_step(${CMAKE_COMMAND} -S ${project} -B ${project}/build -DCMAKE_PREFIX_PATH=${prefix})
run_step(${CMAKE_COMMAND} --build ${project}/build)
file(STRINGS ${project}/build/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type MATCHES "=RelWithDebInfo$")
  message(FATAL_ERROR "the outside build has no default build type: ${build_type}")
endif()
run_step(readelf -S ${project}/build/plugins/valve_probe.so)
if(NOT step_output MATCHES "\\.debug_info")
  message(FATAL_ERROR "the outside plug-in carries no debugging information:\n${step_output}")
endif()
foreach(plugin valve_probe can_probe)
  check_plugin(${project}/build/plugins/${plugin}.so "" -DHOST_EXPORTS=macro_set_device_calls)
endforeach()

# The installed panelsim, with no root given: it makes the user's own, in $XDG_RUNTIME_DIR.
set(runtime_dir ${WORK_DIR}/xdg)
file(MAKE_DIRECTORY ${runtime_dir})
function(run_installed macro)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MACRO_TOOLKIT_DEVICE_ROOT
                          XDG_RUNTIME_DIR=${runtime_dir}
                          ${prefix}/bin/panelsim run ${project}/project.toml ${macro} --output ${project}/out
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  set(out "${out}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()
run_installed(valve_probe)
# 0x4B37, the CRC-16/MODBUS of "123456789", written to W 1.
if(NOT status EQUAL 0 OR NOT out MATCHES "ran valve_probe 1 time, result 0" OR NOT out MATCHES "W\\[1\\]: 0 -> 19255 \\(0x4b37\\)")
  message(FATAL_ERROR "the outside plug-in did not run as expected (${status}):\n${out}")
endif()
run_installed(can_probe)
if(NOT status EQUAL 0 OR NOT out MATCHES "ran can_probe 1 time, result 0" OR NOT out MATCHES "can: sent 7A5#C0FFEE\n"
   OR NOT out MATCHES "receiver stopped")
  message(FATAL_ERROR "the outside plug-in sent no CAN frame through the installed panelsim (${status}):\n${out}")
endif()
set(user_root ${runtime_dir}/macro-toolkit)
foreach(made bin/cantools/cansend2 run/commands.log)
  if(NOT EXISTS ${user_root}/${made})
    message(FATAL_ERROR "the installed panelsim made no ${user_root}/${made}")
  endif()
endforeach()
file(READ ${user_root}/run/commands.log commands)
file(READ ${user_root}/bin/cantools/cansend2 launcher)
string(FIND "${launcher}" "'${prefix}/libexec/MacroToolkit/cansend2'" launcher_at)
if(NOT commands MATCHES "cansend2 can0 7[aA]5#C0FFEE" OR launcher_at LESS 0)
  message(FATAL_ERROR "the frame did not go through the installed stand-ins:\n${launcher}\n${commands}")
endif()
if(EXISTS ${BUILD_DIR}/devroot/run/commands.log)
  file(READ ${BUILD_DIR}/devroot/run/commands.log build_commands)
  if(build_commands MATCHES "7[aA]5#C0FFEE")
    message(FATAL_ERROR "the installed panelsim used the build tree's device root")
  endif()
endif()
# A root given in the environment that the plug-ins could not use is refused, not passed over.
execute_process(COMMAND ${CMAKE_COMMAND} -E env MACRO_TOOLKIT_DEVICE_ROOT=relative/root
                        ${prefix}/bin/panelsim run ${project}/project.toml valve_probe --output ${project}/out
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 2 OR NOT out MATCHES "MACRO_TOOLKIT_DEVICE_ROOT = \"relative/root\": the device root must be")
  message(FATAL_ERROR "a relative device root was not refused (${status}):\n${out}")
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

# MACRO_COVERAGE: the project's plug-in counts, keeps its exports, and the installed panelsim
# reports its coverage.
run_step(${CMAKE_COMMAND} -S ${project} -B ${project}/build-coverage -DCMAKE_PREFIX_PATH=${prefix} -DMACRO_COVERAGE=ON)
run_step(${CMAKE_COMMAND} --build ${project}/build-coverage --target valve_probe can_probe)
check_plugin(${project}/build-coverage/plugins/valve_probe.so "" -DHOST_EXPORTS=macro_set_device_calls -DCOUNTING=ON)
file(WRITE ${project}/valve.scenarios.toml
     "project = \"project.toml\"\n[[case]]\nname = \"valve\"\nrun = { macro = \"valve_probe\" }\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MACRO_TOOLKIT_DEVICE_ROOT XDG_RUNTIME_DIR=${runtime_dir}
                        ${prefix}/bin/panelsim test ${project}/valve.scenarios.toml
                        --plugin-dir ${project}/build-coverage/plugins --coverage ${project}/coverage
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "valve_probe  lines 100.0 %" OR NOT EXISTS ${project}/coverage/cobertura.xml)
  message(FATAL_ERROR "the outside project's coverage was not reported (${status}):\n${out}")
endif()

if(ARMHF)
  set(armhf ${WORK_DIR}/project-armhf)
  file(COPY ${OUTSIDE_DIR}/CMakeLists.txt ${OUTSIDE_DIR}/valve_probe.cpp ${OUTSIDE_DIR}/can_probe.cpp
       DESTINATION ${armhf})
  run_step(${CMAKE_COMMAND} -S ${armhf} -B ${armhf}/build
           -DCMAKE_TOOLCHAIN_FILE=${package}/toolchain-armhf.cmake -DMacroToolkit_DIR=${package}
           -DCMAKE_BUILD_TYPE=MinSizeRel)  # as the panel build
  run_step(${CMAKE_COMMAND} --build ${armhf}/build)
  run_step(readelf -h ${armhf}/build/plugins/valve_probe.so)
  if(NOT step_output MATCHES "Machine: +ARM")
    message(FATAL_ERROR "the armhf build made no ARM plug-in:\n${step_output}")
  endif()
  check_plugin(${armhf}/build/plugins/valve_probe.so arm-linux-gnueabihf-
               "-DLIBC_CALLS=${PANEL_LIBC_CALLS}" -DMAX_STRIPPED_BYTES=${PANEL_MAX_BYTES})
endif()
