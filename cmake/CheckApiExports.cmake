# cmake -DHEADERS_DIR=<the macro_runtime folder> -DEXPORTS=<exports list> -P CheckApiExports.cmake
#
# Fails unless the exports list (one name a line, what every plug-in exports besides its entry
# point, macroID and g_Errno) names exactly the API functions that the public headers declare
# with MACRO_EXPORT, each once. The entry points (_macro_main, _macro_sub), which a plug-in
# defines itself, and the host builds' device seam (macro_set_device_calls), which has a list of
# its own, are no API functions.

cmake_minimum_required(VERSION 3.25)

file(GLOB headers ${HEADERS_DIR}/*.h)
set(declared)
foreach(header IN LISTS headers)
  file(STRINGS ${header} lines REGEX "^[ \t]*MACRO_EXPORT[ \t]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*MACRO_EXPORT[^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
      list(APPEND declared ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_ITEM declared _macro_main _macro_sub macro_set_device_calls)

file(STRINGS ${EXPORTS} listed)
set(problems "")
set(seen)
foreach(name IN LISTS listed)
  if(name IN_LIST seen)
    string(APPEND problems "\n  ${name} is listed twice")
  endif()
  list(APPEND seen ${name})
  if(NOT name IN_LIST declared)
    string(APPEND problems "\n  ${name} is listed but no public header declares it with MACRO_EXPORT")
  endif()
endforeach()
foreach(name IN LISTS declared)
  if(NOT name IN_LIST listed)
    string(APPEND problems "\n  ${name} is declared with MACRO_EXPORT but not listed")
  endif()
endforeach()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${EXPORTS} and the public headers of ${HEADERS_DIR} disagree:${problems}")
endif()
list(LENGTH listed count)
message(STATUS "${count} API functions, each declared and listed once")
