# add_macro_scenarios(<name> <scenarios file> [PLUGIN_DIR <dir>] [JOBS <n>] [PANELSIM <path>]
#                     [COVERAGE])
#
# Registers a scenario file with CTest as one test, scenarios_<name>, that runs
# `panelsim test <file>` with the JUnit XML at <build dir>/<name>.junit.xml and the cases'
# folders in <build dir>/<name>.cases. One test per file, not per case: the case names live in
# the TOML, which only panelsim reads (a CMake copy of that parser would drift from it), the
# runner already runs the file's cases in parallel and contains each in a process, and CI servers
# take the per-case results from the JUnit file. PLUGIN_DIR overrides the project's plug-in
# folder (the plug-ins of this build); PANELSIM names the simulator when this tree does not build
# it. COVERAGE also writes the coverage report of the macros that ran into
# <build dir>/<name>.coverage (`panelsim test --coverage`; the plug-ins must count, MACRO_COVERAGE).
function(add_macro_scenarios name file)
  cmake_parse_arguments(PARSE_ARGV 2 S "COVERAGE" "PLUGIN_DIR;JOBS;PANELSIM" "")
  if(NOT S_JOBS)
    set(S_JOBS 2)
  endif()
  if(S_PANELSIM)
    set(panelsim ${S_PANELSIM})
  elseif(MACRO_PANELSIM_COMMAND)
    set(panelsim ${MACRO_PANELSIM_COMMAND})  # the toolkit's build: through qemu-arm on armhf
  else()
    message(FATAL_ERROR "add_macro_scenarios(${name}): no panelsim target; pass PANELSIM <path>")
  endif()
  get_filename_component(file ${file} ABSOLUTE)
  set(command ${panelsim} test ${file} -j ${S_JOBS}
              --junit ${CMAKE_CURRENT_BINARY_DIR}/${name}.junit.xml
              --output ${CMAKE_CURRENT_BINARY_DIR}/${name}.cases)
  if(S_PLUGIN_DIR)
    list(APPEND command --plugin-dir ${S_PLUGIN_DIR})
  endif()
  if(S_COVERAGE)
    list(APPEND command --coverage ${CMAKE_CURRENT_BINARY_DIR}/${name}.coverage)
  endif()
  add_test(NAME scenarios_${name} COMMAND ${command})
  # The cases' sessions share the build's device root (CAN bus, misc device) with other tests.
  set_tests_properties(scenarios_${name} PROPERTIES TIMEOUT 600 RESOURCE_LOCK device_root
                                                   LABELS scenarios)
endfunction()
