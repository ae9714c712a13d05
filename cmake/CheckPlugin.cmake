# cmake -DPLUGIN=<file.so> -DENTRY=main|sub -DEXPORTS=<exports list file> -DNM=<nm> -DREADELF=<readelf>
#       -DSTRIP=<strip> [-DHOST_EXPORTS=<names>] [-DLIBC_CALLS=<names>] [-DMAX_STRIPPED_BYTES=<n>]
#       [-DCOUNTING=ON] -P CheckPlugin.cmake
#
# Fails unless the plug-in exports exactly its entry point, macroID, g_Errno, the API functions
# and HOST_EXPORTS, needs nothing beyond libc and libm, takes nothing from the heap or the C++
# runtime, calls each of LIBC_CALLS from the C library itself (a versioned undefined symbol) and
# (when a limit is given) stays within the stripped size limit. A plug-in built with coverage
# (COUNTING) ships nowhere: it may take the C library's heap, which its libgcov uses to write the
# counts, and has no size limit.

file(STRINGS ${EXPORTS} expected)
list(APPEND expected _macro_${ENTRY} macroID g_Errno ${HOST_EXPORTS})
list(SORT expected)

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${PLUGIN}
                OUTPUT_VARIABLE defined_text COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" defined_lines "${defined_text}")
set(defined)
foreach(line IN LISTS defined_lines)
  if(line MATCHES "^([^ ]+) ")
    string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
    list(APPEND defined ${name})
  endif()
endforeach()
list(SORT defined)
if(NOT defined STREQUAL expected)
  set(extra ${defined})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${defined})
  message(FATAL_ERROR "${PLUGIN}: exports differ\n  not allowed: ${extra}\n  missing: ${missing}")
endif()

execute_process(COMMAND ${READELF} -d ${PLUGIN} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  if(NOT entry MATCHES "\\[(libc\\.so\\.6|libm\\.so\\.6)\\]")
    message(FATAL_ERROR "${PLUGIN}: needs more than libc and libm: ${entry}")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${PLUGIN}
                OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
set(forbidden_names _Znw _Zna _Zdl _Zda __cxa_throw __cxa_allocate __gxx_personality _Unwind_Resume
                    typeinfo)
if(NOT COUNTING)
  list(APPEND forbidden_names malloc calloc realloc free)
endif()
foreach(forbidden IN LISTS forbidden_names)
  if(undefined MATCHES "(^|\n)${forbidden}")
    message(FATAL_ERROR "${PLUGIN}: uses ${forbidden} (heap, exceptions or RTTI)")
  endif()
endforeach()

foreach(call IN LISTS LIBC_CALLS)
  if(NOT undefined MATCHES "(^|\n)${call}@GLIBC_[0-9.]+ U")
    message(FATAL_ERROR "${PLUGIN}: does not call ${call} from the C library")
  endif()
endforeach()

if(MAX_STRIPPED_BYTES AND NOT COUNTING)
  get_filename_component(name ${PLUGIN} NAME)
  set(stripped ${CMAKE_CURRENT_BINARY_DIR}/stripped-${name})
  execute_process(COMMAND ${STRIP} -o ${stripped} ${PLUGIN} COMMAND_ERROR_IS_FATAL ANY)
  file(SIZE ${stripped} size)
  message(STATUS "${name}: ${size} bytes stripped")
  if(size GREATER MAX_STRIPPED_BYTES)
    message(FATAL_ERROR "${PLUGIN}: ${size} bytes stripped, more than ${MAX_STRIPPED_BYTES}")
  endif()
endif()
