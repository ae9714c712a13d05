# add_macro_plugin(NAME <name> ID <macro id> [ENTRY main|sub] SOURCES <files...>
#                  [OUTPUT_NAME <file name> OUTPUT_DIRECTORY <dir>] [COVERAGE])
#
# Builds one macro plug-in, <build dir>/plugins/<name>.so, with the whole macro_runtime library
# compiled in; in MACRO_PLUGIN_DIR instead when the calling folder sets it (the tests use
# <build>/test-plugins, the example <build>/example-plugins: the plugins folder ships). The plug-in exports exactly its entry point (_macro_main, or _macro_sub with
# ENTRY sub), macroID, g_Errno and the API functions; everything else stays hidden, its own
# references bind locally (-Bsymbolic) and it needs nothing beyond libc and libm. Plug-ins of host
# builds also export the device seam, macro_set_device_calls (macro_runtime/device_calls.h).
# OUTPUT_DIRECTORY builds a test-only plug-in, <dir>/<OUTPUT_NAME or NAME>.so, outside the
# plug-ins folder and outside the lists of shipped plug-ins (a mutant of a macro, with its name
# and ID).
# COVERAGE, or MACRO_COVERAGE=ON for every plug-in, counts the lines and branches of the plug-in's
# own SOURCES (gcc --coverage; the library stays uncounted) for `panelsim test --coverage`. The
# counts of a plug-in are written when it is unloaded, at the end of each case's session; the
# runner finds them by the plug-in's target, CMakeFiles/<NAME>.dir. Without it nothing changes.

option(MACRO_COVERAGE "Count the lines and branches of the plug-ins' own sources (gcc --coverage)" OFF)
set(MACRO_API_EXPORTS_FILE ${CMAKE_CURRENT_LIST_DIR}/macro_api_exports.txt)
set(MACRO_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)  # the folder that ships: the macros only
file(STRINGS ${MACRO_API_EXPORTS_FILE} MACRO_API_EXPORTS)
# The plug-ins' version scripts are made from the list: a changed list configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MACRO_API_EXPORTS_FILE})
if(MACRO_DEVICE_SEAM)
  set(MACRO_HOST_EXPORTS macro_set_device_calls)
else()
  set(MACRO_HOST_EXPORTS "")
endif()

# A macro ID is a version-4 UUID in 32 lower-case hex digits: digit 13 is 4, digit 17 is 8-b.
function(macro_id_is_valid id out)
  if(id MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]4[0-9a-f][0-9a-f][0-9a-f][89ab][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# A macro's name becomes a target and its ID identifies it on the panel: both must be its own.
function(macro_plugin_refuse_taken name id)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(TARGET ${name})
    get_target_property(other ${name} SOURCE_DIR)
    message(FATAL_ERROR "macro ${name} (${folder}): the name is already a target of ${other}; "
                        "give the macro another name")
  endif()
  get_property(id_folders GLOBAL PROPERTY MACRO_PLUGIN_ID_FOLDERS)
  foreach(entry IN LISTS id_folders)
    if(entry MATCHES "^${id}=(.*)$")
      message(FATAL_ERROR "macro ${name} (${folder}): ID ${id} is already the ID of the macro in "
                          "${CMAKE_MATCH_1}; give one of them a fresh ID (panelsim new-macro makes one)")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY MACRO_PLUGIN_ID_FOLDERS "${id}=${folder}")
endfunction()

# Counts the plug-in's own sources, not the generated ID nor the library's objects, compiled
# without optimisation so that each line counts as written. libgcov is linked in statically and
# stays hidden behind the version script: the exports do not change.
function(macro_plugin_count_coverage target sources)
  if(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "macro ${target}: coverage counting needs gcc and its gcov (the compilers "
                        "are ${CMAKE_C_COMPILER_ID} and ${CMAKE_CXX_COMPILER_ID}); configure without "
                        "MACRO_COVERAGE or COVERAGE")
  endif()
  set_source_files_properties(${sources} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES COMPILE_OPTIONS "--coverage;-O0")
  target_link_options(${target} PRIVATE --coverage)
  set_property(GLOBAL APPEND PROPERTY MACRO_COUNTING_PLUGINS ${target})  # its check allows libgcov's heap
endfunction()

function(add_macro_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 MP "COVERAGE" "NAME;ID;ENTRY;OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES")
  if(NOT MP_NAME OR NOT MP_SOURCES)
    message(FATAL_ERROR "add_macro_plugin needs NAME and SOURCES")
  endif()
  macro_id_is_valid("${MP_ID}" id_ok)
  if(NOT id_ok)
    message(FATAL_ERROR "macro ${MP_NAME}: ID '${MP_ID}' is not 32 lower-case hex digits of a version-4 UUID")
  endif()
  if(NOT MP_ENTRY)
    set(MP_ENTRY main)
  endif()
  if(NOT MP_ENTRY MATCHES "^(main|sub)$")
    message(FATAL_ERROR "macro ${MP_NAME}: ENTRY must be main or sub, not '${MP_ENTRY}'")
  endif()
  if(NOT MP_OUTPUT_DIRECTORY)  # a test's mutant carries the ID of the macro it mutates
    macro_plugin_refuse_taken("${MP_NAME}" "${MP_ID}")
  endif()

  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/${MP_NAME}_generated)
  set(id_source ${gen_dir}/macro_id.c)
  file(CONFIGURE OUTPUT ${id_source} CONTENT
"/* Generated by add_macro_plugin: the plug-in's own macro ID. */
#include \"macro_runtime/host_call.h\"
const char* const macroID = \"${MP_ID}\";
")
  list(JOIN MACRO_API_EXPORTS ";\n    " api_names)
  set(host_names "")
  foreach(name IN LISTS MACRO_HOST_EXPORTS)
    string(APPEND host_names "\n    ${name};")
  endforeach()
  set(version_script ${gen_dir}/exports.map)
  file(CONFIGURE OUTPUT ${version_script} CONTENT
"{
  global:
    _macro_${MP_ENTRY};
    macroID;
    g_Errno;
    ${api_names};${host_names}
  local: *;
};
")

  add_library(${MP_NAME} MODULE ${MP_SOURCES} ${id_source} $<TARGET_OBJECTS:macro_runtime_objects>)
  target_link_libraries(${MP_NAME} PRIVATE macro_plugin_options m)
  set_target_properties(${MP_NAME} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${MACRO_PLUGIN_DIR}  # as the calling folder sees it
    # The library is C++ without its runtime: the C driver links no libstdc++.
    LINKER_LANGUAGE C
    LINK_DEPENDS ${version_script}
    # panelsim mutate compiles a changed source as the build did (compile_commands.json).
    EXPORT_COMPILE_COMMANDS ON)
  target_link_options(${MP_NAME} PRIVATE "LINKER:--version-script=${version_script}")
  if(MP_COVERAGE OR MACRO_COVERAGE)
    macro_plugin_count_coverage(${MP_NAME} "${MP_SOURCES}")
  endif()
  if(MP_OUTPUT_DIRECTORY)
    if(NOT MP_OUTPUT_NAME)
      set(MP_OUTPUT_NAME ${MP_NAME})
    endif()
    set_target_properties(${MP_NAME} PROPERTIES OUTPUT_NAME ${MP_OUTPUT_NAME}
                                                LIBRARY_OUTPUT_DIRECTORY ${MP_OUTPUT_DIRECTORY})
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY MACRO_PLUGINS ${MP_NAME})
  set_property(GLOBAL APPEND PROPERTY MACRO_PLUGIN_ENTRIES "${MP_NAME}=${MP_ENTRY}")
  set_property(GLOBAL APPEND PROPERTY MACRO_PLUGIN_IDS "${MP_NAME}=${MP_ID}")
endfunction()

# add_macro_folders(<folder> [<binary folder>])
#
# Adds every folder of <folder> (relative to the calling folder, or absolute) that holds a
# CMakeLists.txt, each one macro (add_macro_plugin, and its add_macro_scenarios), in name order.
# Their build folders lie in <binary folder>, by default the calling build folder's copy of
# <folder>'s path (a folder outside the calling folder needs one named). New folders, such as
# those `panelsim new-macro` creates, are picked up by the next build.
function(add_macro_folders parent)
  get_filename_component(parent ${parent} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 1)
    set(binary_parent ${ARGV1})
  else()
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${parent})
    if(relative MATCHES "^\\.\\.(/|$)")
      message(FATAL_ERROR "add_macro_folders(${parent}): the folder lies outside ${CMAKE_CURRENT_SOURCE_DIR}; "
                          "name the folder for its builds as the second argument")
    endif()
    set(binary_parent ${CMAKE_CURRENT_BINARY_DIR})
    if(relative)
      string(APPEND binary_parent /${relative})
    endif()
  endif()
  file(GLOB macro_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${parent}/*)
  list(SORT macro_dirs)
  foreach(dir IN LISTS macro_dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      get_filename_component(name ${dir} NAME)
      add_subdirectory(${dir} ${binary_parent}/${name})
    endif()
  endforeach()
endfunction()
