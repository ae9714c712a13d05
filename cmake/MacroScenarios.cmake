# add_macro_scenarios(<name> <scenarios file> [PLUGIN_DIR <dir>] [JOBS <n>] [PANELSIM <command>]
#                     [COVERAGE] [MUTATE])
#
# Registers a scenario file with CTest as one test, scenarios_<name>, that runs
# `panelsim test <file>` on the plug-ins of this build with the JUnit XML at
# <build dir>/<name>.junit.xml and the cases' folders in <build dir>/<name>.cases. One test per
# file, not per case: the case names live in the TOML, which only panelsim reads (a CMake copy of
# that parser would drift from it), the runner already runs the file's cases in parallel and
# contains each in a process, and CI servers take the per-case results from the JUnit file.
# PLUGIN_DIR names another plug-in folder than the calling folder's MACRO_PLUGIN_DIR (that of
# add_macro_plugin); PANELSIM another command than the build's own (MACRO_SCENARIOS_PANELSIM: the
# toolkit's panelsim, through qemu-arm on armhf; in a project of the package the installed
# panelsim, or on the panel build panelsim-armhf). COVERAGE also writes the coverage report of the
# macros that ran into <build dir>/<name>.coverage (`panelsim test --coverage`) when the build's
# plug-ins count (MACRO_COVERAGE=ON, or a plug-in built with COVERAGE); without counting plug-ins
# the test runs the cases alone, so that one project file serves every build.
# MUTATE also adds a build target <name>_mutate that runs `panelsim mutate <file> --build-dir
# <build>` with its reports in <build dir>/<name>.mutation, and a target `mutate` that runs those of
# every call (the mutants need a coverage build: on another the command says so). Not on cross
# builds: the mutants are built and run on this machine's own panelsim.
# Without testing (BUILD_TESTING=OFF) it registers nothing.
function(add_macro_scenarios name file)
  cmake_parse_arguments(PARSE_ARGV 2 S "COVERAGE;MUTATE" "PLUGIN_DIR;JOBS;PANELSIM" "")
  if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
    return()
  endif()
  if(NOT S_JOBS)
    set(S_JOBS 2)
  endif()
  if(NOT S_PLUGIN_DIR)
    set(S_PLUGIN_DIR ${MACRO_PLUGIN_DIR})
  endif()
  if(S_PANELSIM)
    set(panelsim ${S_PANELSIM})
  elseif(MACRO_SCENARIOS_PANELSIM)
    set(panelsim ${MACRO_SCENARIOS_PANELSIM})
  elseif(MACRO_SCENARIOS_NO_PANELSIM)
    message(FATAL_ERROR "add_macro_scenarios(${name}): ${MACRO_SCENARIOS_NO_PANELSIM}")
  else()
    message(FATAL_ERROR "add_macro_scenarios(${name}): this build has no panelsim "
                        "(MACRO_BUILD_SIMULATOR=OFF); pass PANELSIM <command>")
  endif()
  get_filename_component(file ${file} ABSOLUTE)
  set(command ${panelsim} test ${file} -j ${S_JOBS}
              --junit ${CMAKE_CURRENT_BINARY_DIR}/${name}.junit.xml
              --output ${CMAKE_CURRENT_BINARY_DIR}/${name}.cases
              --plugin-dir ${S_PLUGIN_DIR})
  get_property(counting GLOBAL PROPERTY MACRO_COUNTING_PLUGINS)
  if(S_COVERAGE AND (MACRO_COVERAGE OR counting))
    list(APPEND command --coverage ${CMAKE_CURRENT_BINARY_DIR}/${name}.coverage)
  endif()
  add_test(NAME scenarios_${name} COMMAND ${command})
  if(S_MUTATE AND NOT CMAKE_CROSSCOMPILING)
    add_macro_mutate_target(${name} ${file} ${panelsim})
  endif()
  # The cases' sessions share the build's device root (CAN bus, misc device) with other tests.
  set_tests_properties(scenarios_${name} PROPERTIES TIMEOUT 600 RESOURCE_LOCK device_root
                                                   LABELS scenarios)
endfunction()

# The targets of add_macro_scenarios(... MUTATE): <name>_mutate, and `mutate` over all of them.
function(add_macro_mutate_target name file panelsim)
  add_custom_target(${name}_mutate
    COMMAND ${panelsim} mutate ${file} --build-dir ${CMAKE_BINARY_DIR}
            --output ${CMAKE_CURRENT_BINARY_DIR}/${name}.mutation
    COMMENT "Mutation testing of ${file}"
    USES_TERMINAL VERBATIM)
  get_property(plugins GLOBAL PROPERTY MACRO_PLUGINS)  # the plug-ins it mutates, built first
  foreach(plugin IN LISTS plugins)
    if(TARGET ${plugin})
      add_dependencies(${name}_mutate ${plugin})
    endif()
  endforeach()
  if(NOT TARGET mutate)
    add_custom_target(mutate)
  endif()
  add_dependencies(mutate ${name}_mutate)
endfunction()
