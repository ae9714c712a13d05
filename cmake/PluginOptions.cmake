# Compile and link options of everything that goes into a plug-in: no exceptions, no RTTI, no
# C++ runtime, hidden symbols, locally bound references, no undefined symbols; the public headers
# only (MACRO_PUBLIC_INCLUDE_DIRS).
add_library(macro_plugin_options INTERFACE)
target_include_directories(macro_plugin_options INTERFACE ${MACRO_PUBLIC_INCLUDE_DIRS})
target_compile_options(macro_plugin_options INTERFACE
  -fvisibility=hidden
  -ffunction-sections -fdata-sections
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility-inlines-hidden>)
target_link_options(macro_plugin_options INTERFACE
  LINKER:-Bsymbolic
  LINKER:-z,defs
  LINKER:--as-needed
  LINKER:--gc-sections
  LINKER:-z,noexecstack
  -static-libgcc)
