# The layer check against small trees: a clean one passes, and each fault of the table below is
# reported with its own line.
# Usage: cmake -DCHECK=<check_layers.cmake> -DWORK_DIR=<empty folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# Writes panelsim/<layer>/ with its one library and the given sources ("file|include" pairs).
function(write_layer root layer)
  file(WRITE "${root}/panelsim/${layer}/CMakeLists.txt" "add_library(panelsim_${layer} STATIC a.cpp)\n")
  foreach(pair IN LISTS ARGN)
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 included)
    file(APPEND "${root}/panelsim/${layer}/${name}" "#include \"${included}\"\n")
  endforeach()
endfunction()

# The layer list of a small tree, bottom up, as panelsim/layers.cmake writes it.
function(write_layer_list root)
  file(WRITE "${root}/panelsim/layers.cmake" "set(PANELSIM_LAYERS text registers plugins dispatch \"graphics|services\" \"data|io\" cli)\n")
endfunction()

function(run_check root out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# Includes that point down, within a layer, or to a file of panelsim/ itself are fine.
set(clean "${WORK_DIR}/clean")
file(REMOVE_RECURSE "${clean}")
write_layer_list("${clean}")
write_layer("${clean}" text "a.cpp|panelsim/text/utf8.h")
write_layer("${clean}" dispatch "a.cpp|panelsim/text/utf8.h" "a.h|panelsim/plugins/plugin_loader.h")
write_layer("${clean}" services "a.cpp|panelsim/dispatch/dispatcher.h")
write_layer("${clean}" cli "a.cpp|panelsim/generated.inc")
run_check("${clean}" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a clean tree fails the check:\n${output}")
endif()

# Each fault: the file it is written to, what it includes, and the line the check must print.
set(faults
  "dispatch|a.cpp|panelsim/services/chaining.h|panelsim/dispatch/a.cpp: #include \"panelsim/services/chaining.h\" (dispatch must not include services)"
  "graphics|a.h|panelsim/services/delay.h|panelsim/graphics/a.h: #include \"panelsim/services/delay.h\" (graphics must not include services)"
  "text|a.cpp|panelsim/registers/register_bank.h|(text must not include registers)"
  "io|a.cpp|panelsim/data/database.h|panelsim/io/a.cpp: #include \"panelsim/data/database.h\" (io must not include data)"
  "services|a.cpp|panelsim/core/dispatcher.h|panelsim/services/a.cpp: #include \"panelsim/core/dispatcher.h\" (core is no layer)")
set(faulty "${WORK_DIR}/faulty")
file(REMOVE_RECURSE "${faulty}")
write_layer_list("${faulty}")
foreach(fault IN LISTS faults)
  string(REPLACE "|" ";" parts "${fault}")
  list(GET parts 0 layer)
  list(GET parts 1 name)
  list(GET parts 2 included)
  write_layer("${faulty}" ${layer} "${name}|${included}")
endforeach()
# A folder that is no layer, a layer of two libraries, and a layer of too many files.
file(WRITE "${faulty}/panelsim/core/CMakeLists.txt" "add_library(panelsim_core STATIC a.cpp)\n")
file(APPEND "${faulty}/panelsim/services/CMakeLists.txt" "add_library(panelsim_more_services STATIC b.cpp)\n")
foreach(n RANGE 1 26)
  file(WRITE "${faulty}/panelsim/registers/part${n}.cpp" "")
endforeach()
list(APPEND faults "|||panelsim/core/ is no layer: add it to panelsim/layers.cmake"
                   "|||panelsim/services/ must build one library, panelsim_services"
                   "|||panelsim/registers/ holds 26 source files, more than 25: split it by job")

run_check("${faulty}" result output)
if(result EQUAL 0)
  message(FATAL_ERROR "a tree with faults passes the check")
endif()
string(REGEX REPLACE "[ \n]+" " " output "${output}")  # the message wraps long lines
foreach(fault IN LISTS faults)
  string(REPLACE "|" ";" parts "${fault}")
  list(GET parts 3 expected)
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check does not report: ${expected}\nit printed: ${output}")
  endif()
endforeach()
