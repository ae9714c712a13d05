# MACRO_DEVICE_ROOT: the directory under which the device functions (and the CAN and misc-device
# stand-ins) find the panel's device paths: <root>/bin/cantools/..., <root>/tmp/can0_tmp.data,
# <root>/tmp/can0_tmp_kz.data, <root>/dev/pxmisc. The panel build uses the paths unchanged (an
# empty root); host builds keep them under the build tree, away from the machine's /bin, /tmp
# and /dev.
#
# MACRO_STANDIN_ROOT: the root that the stand-ins serve and the device tests use. It is the
# device root, or, when that is empty (the panel build), a directory of the build tree: the
# tests compile the device functions a second time for it.
# A project built against the installed package compiles no root in (MACRO_DEVICE_ROOT_DEFAULT is
# empty): its plug-ins take the installed panelsim's root at run time (MACRO_TOOLKIT_DEVICE_ROOT,
# macro_runtime/src/device/device_paths.h), as every host build's do when it is set.
if(CMAKE_CROSSCOMPILING)
  set(default_root "")
elseif(DEFINED MACRO_DEVICE_ROOT_DEFAULT)
  set(default_root "${MACRO_DEVICE_ROOT_DEFAULT}")
else()
  set(default_root ${CMAKE_BINARY_DIR}/devroot)
endif()
set(MACRO_DEVICE_ROOT "${default_root}" CACHE STRING
    "Root directory of the panel's device paths (empty: the panel's own paths)")

# The root goes in single quotes into the CAN command lines that the shell runs.
if(NOT MACRO_DEVICE_ROOT MATCHES "^(/[^/'\n]+)*$")
  message(FATAL_ERROR "MACRO_DEVICE_ROOT '${MACRO_DEVICE_ROOT}' must be empty or an absolute path "
                      "without a single quote, a line break or a trailing slash")
endif()

# Compiles the device functions of `target` for `root`: MACRO_DEVICE_ROOT for the paths, and
# MACRO_DEVICE_ROOT_WORD, the root as one word of a shell command line.
function(macro_device_root_definitions target root)
  if(root STREQUAL "")
    set(word "")
  else()
    set(word "'${root}'")
  endif()
  target_compile_definitions(${target} PRIVATE "MACRO_DEVICE_ROOT=\"${root}\""
                                               "MACRO_DEVICE_ROOT_WORD=\"${word}\"")
endfunction()

# Host builds route the device functions' system, fopen, open, ioctl and close through the seam of
# macro_runtime/device_calls.h, and their plug-ins export macro_set_device_calls; the panel build
# calls the C library directly and exports only what the panel's runtime looks for.
if(CMAKE_CROSSCOMPILING)
  set(MACRO_DEVICE_SEAM OFF)
else()
  set(MACRO_DEVICE_SEAM ON)
endif()

if(MACRO_TOOLKIT_PACKAGE)
  return()  # a project of the package builds no stand-ins
endif()
if(MACRO_DEVICE_ROOT STREQUAL "")
  set(MACRO_STANDIN_ROOT ${CMAKE_BINARY_DIR}/test-devroot CACHE INTERNAL "")
else()
  set(MACRO_STANDIN_ROOT ${MACRO_DEVICE_ROOT} CACHE INTERNAL "")
endif()
if(NOT MACRO_STANDIN_ROOT MATCHES "^(/[^/'\n]+)+$")
  message(FATAL_ERROR "the build directory '${CMAKE_BINARY_DIR}' must be a path without a single "
                      "quote or a line break to hold the device tests' root")
endif()
