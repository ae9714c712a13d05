# cmake -DSOURCE_DIR=<toolkit> -DWORK_DIR=<scratch> -P taken_macro.cmake
#
# Configuring fails, naming both folders, when a macro folder outside the tree carries the ID of a
# shipped macro, or a name that is already a target of the toolkit.

file(READ ${SOURCE_DIR}/macros/paircopy/CMakeLists.txt paircopy)
if(NOT paircopy MATCHES "ID ([0-9a-f]+)")
  message(FATAL_ERROR "no ID in macros/paircopy/CMakeLists.txt")
endif()
set(paircopy_id ${CMAKE_MATCH_1})

# case name | folder | its CMakeLists.txt | what the message must say
set(cases
  "same_id|pair_twin|add_macro_plugin(NAME pair_twin ID ${paircopy_id} SOURCES body.c)|ID ${paircopy_id} is already the ID of the macro in ${SOURCE_DIR}/macros/paircopy"
  "taken_name|panelsim|add_macro_plugin(NAME panelsim ID 5b0e6a3c9d2f4e1a8b7c6d5e4f3a2b1c SOURCES body.c)|the name is already a target of ${SOURCE_DIR}/panelsim/cli")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 label)
  list(GET fields 1 folder)
  list(GET fields 2 cmake_text)
  list(GET fields 3 expected)
  set(macros ${WORK_DIR}/${label}/macros)
  file(REMOVE_RECURSE ${WORK_DIR}/${label})
  file(WRITE ${macros}/${folder}/CMakeLists.txt "${cmake_text}\n")
  file(WRITE ${macros}/${folder}/body.c "int _macro_main(void* host) { (void)host; return 0; }\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${label}/build
                          -DBUILD_TESTING=OFF -DMACRO_EXTRA_MACROS_DIR=${macros}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "\n *" " " flat "${out}")  # CMake wraps long messages
  if(status EQUAL 0)
    message(FATAL_ERROR "${label}: configuring succeeded:\n${out}")
  endif()
  string(FIND "${flat}" "(${macros}/${folder})" names_own)
  string(FIND "${flat}" "${expected}" names_other)
  if(names_own EQUAL -1 OR names_other EQUAL -1)
    message(FATAL_ERROR "${label}: the message names not both folders (want '${expected}'):\n${out}")
  endif()
  message(STATUS "${label}: refused")
endforeach()
