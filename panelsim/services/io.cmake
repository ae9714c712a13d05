# The simulator's I/O services: sockets, ports, delay, debug output, CAN bus and buzzer.
# Included by panelsim/CMakeLists.txt, linked into panelsim_core.
add_library(panelsim_io_services STATIC
  ${CMAKE_CURRENT_LIST_DIR}/io_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sockets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_output.cpp)
target_compile_options(panelsim_io_services PRIVATE -Wall -Wextra)
target_link_libraries(panelsim_io_services PUBLIC panelsim_headers)

# The CAN bus and the buzzer, served by the stand-ins of tools/ under the device root.
target_sources(panelsim_io_services PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_tap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/can_bus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buzzer.cpp)
target_compile_definitions(panelsim_io_services PRIVATE PANELSIM_DEVICE_ROOT="${MACRO_STANDIN_ROOT}")
target_link_libraries(panelsim_io_services PUBLIC can_standin misc_device_standin ${CMAKE_DL_LIBS})
# The simulator's system() must be the one that plug-ins bind to (command_tap.h).
target_link_options(panelsim_io_services INTERFACE LINKER:--export-dynamic-symbol=system)
add_dependencies(panelsim_io_services can_standins)
