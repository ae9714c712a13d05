# cmake -DPLUGIN_DIR=<build>/plugins "-DMACROS=<name;...>" -P shipped_folder.cmake
#
# The plug-in folder that ships to the panel holds exactly the project's macros, one <name>.so a
# macro folder (macros/ and MACRO_EXTRA_MACROS_DIR): no test plug-in, no example.
file(GLOB found RELATIVE ${PLUGIN_DIR} ${PLUGIN_DIR}/*)
list(SORT found)
set(expected "")
foreach(name IN LISTS MACROS)
  list(APPEND expected ${name}.so)
endforeach()
list(SORT expected)
if(NOT found STREQUAL expected)
  string(REPLACE ";" " " found "${found}")
  string(REPLACE ";" " " expected "${expected}")
  message(FATAL_ERROR "${PLUGIN_DIR} holds\n  ${found}\nnot the macros only:\n  ${expected}")
endif()
message(STATUS "${PLUGIN_DIR}: ${found}")
