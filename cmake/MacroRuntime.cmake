# macro_runtime_objects: the API library, compiled once per build and linked into every plug-in.
# Its sources and private headers (src/) lie in MACRO_RUNTIME_DIR: the toolkit's macro_runtime/
# folder, or the installed copy of it when a project uses the package. Only the library itself
# sees src/; plug-ins see the public headers of macro_plugin_options.
include(${MACRO_RUNTIME_DIR}/sources.cmake)
list(TRANSFORM MACRO_RUNTIME_SOURCES PREPEND ${MACRO_RUNTIME_DIR}/ OUTPUT_VARIABLE sources)
add_library(macro_runtime_objects OBJECT ${sources})
target_include_directories(macro_runtime_objects PRIVATE ${MACRO_RUNTIME_DIR})
target_link_libraries(macro_runtime_objects PRIVATE macro_plugin_options)
target_compile_features(macro_runtime_objects PRIVATE cxx_std_17)
set_target_properties(macro_runtime_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
macro_device_root_definitions(macro_runtime_objects "${MACRO_DEVICE_ROOT}")
target_compile_definitions(macro_runtime_objects PRIVATE MACRO_DEVICE_SEAM=$<BOOL:${MACRO_DEVICE_SEAM}>)
