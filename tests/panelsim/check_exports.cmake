# cmake -DPROGRAM=<panelsim> -DNM=<nm> -DMODULES=<module;...> -DEXPORTS=<glob;...> [-DSANITIZED=ON]
#       -P check_exports.cmake
#
# Fails when the simulator's executable exports a name that matches none of EXPORTS (its own C++
# names, and those of the libraries compiled into it that its modules use):
# plug-ins reach it only through the pointers it hands them (HostCall, the device calls), never
# by binding to its names, and no C library function (system, ioctl, ...) is replaced. Sanitizer
# builds export their runtimes' interceptors too, which are not checked.
# Fails too when one of panelsim's own modules needs a name of EXPORTS that the executable does not
# export (the module would not load), or exports anything but its entry point.
function(names_of file which out)
  execute_process(COMMAND ${NM} -D ${which} --format=posix ${file}
                  OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${listing}")
  list(TRANSFORM names STRIP)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(exportable "")
foreach(glob IN LISTS EXPORTS)
  string(REPLACE "*" ".*" regex "${glob}")
  list(APPEND exportable "^${regex}$")
endforeach()
list(JOIN exportable "|" exportable)

names_of(${PROGRAM} --defined-only exported)
if(NOT SANITIZED)
  set(foreign "${exported}")
  list(FILTER foreign EXCLUDE REGEX "${exportable}")
  if(foreign)
    list(JOIN foreign "\n" foreign)
    message(FATAL_ERROR "${PROGRAM} exports names that match none of ${EXPORTS}:\n${foreign}")
  endif()
endif()

foreach(module IN LISTS MODULES)
  names_of(${module} --undefined-only needed)
  list(FILTER needed INCLUDE REGEX "${exportable}")
  list(REMOVE_ITEM needed ${exported})
  if(needed)
    list(JOIN needed "\n" needed)
    message(FATAL_ERROR "${module} needs names that ${PROGRAM} does not export:\n${needed}")
  endif()
  names_of(${module} --defined-only entries)
  if(NOT entries STREQUAL "panelsim_module_entry")
    message(FATAL_ERROR "${module} exports ${entries}, not panelsim_module_entry alone")
  endif()
endforeach()
