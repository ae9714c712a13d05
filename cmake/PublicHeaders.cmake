# MACRO_PUBLIC_INCLUDE_DIRS: where plug-ins find "macro_runtime/*.h", and nothing of the library's
# private src/ headers. In the toolkit's tree that is <build>/include, with links to the public
# headers (and, for the shipped macros' shared code, to macros/); an installed package has the
# headers themselves in <prefix>/include.
set(MACRO_PUBLIC_INCLUDE_DIRS ${CMAKE_BINARY_DIR}/include)
set(MACRO_RUNTIME_DIR ${PROJECT_SOURCE_DIR}/macro_runtime)
file(GLOB public_headers CONFIGURE_DEPENDS ${MACRO_RUNTIME_DIR}/*.h)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/include/macro_runtime)
foreach(header IN LISTS public_headers)
  get_filename_component(name ${header} NAME)
  file(CREATE_LINK ${header} ${CMAKE_BINARY_DIR}/include/macro_runtime/${name} SYMBOLIC)
endforeach()
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/macros ${CMAKE_BINARY_DIR}/include/macros SYMBOLIC)
