# The simulator's database, text-encoding and retentive-register services (included by
# panelsim/CMakeLists.txt). SQLite and iconv are the real components, not stand-ins.
find_package(SQLite3 REQUIRED)
find_package(Iconv REQUIRED)

add_library(panelsim_data_services STATIC
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iconv_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retentive_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_encoding.cpp)
target_compile_options(panelsim_data_services PRIVATE -Wall -Wextra)
# panelsim_headers is defined by the including file after this one; targets resolve at generation.
target_link_libraries(panelsim_data_services PUBLIC panelsim_headers SQLite::SQLite3 Iconv::Iconv)
