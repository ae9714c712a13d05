# The library's sources, relative to this folder (cmake/MacroRuntime.cmake compiles them; the
# package installs this folder as it is).
set(MACRO_RUNTIME_SOURCES
  src/frame/error_word.cpp
  src/variables/bulk_transfer.cpp
  src/variables/typed_access.cpp
  src/services/chaining_ports_debug.cpp
  src/services/sockets.cpp
  src/services/database.cpp
  src/services/text_encoding.cpp
  src/graphics/panel_color.cpp
  src/graphics/canvas.cpp
  src/graphics/composite_shapes.cpp
  src/device/crc16.cpp
  src/device/hex_text.cpp
  src/device/can_setup.cpp
  src/device/can_send.cpp
  src/device/can_dump.cpp
  src/device/buzzer.cpp
  src/device/device_calls.cpp)
