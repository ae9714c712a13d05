# Cross build for the panel: 32-bit little-endian ARM Linux, hard-float ABI.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Debian's cross toolchain keeps the target's libc here; qemu-arm uses it as its -L prefix.
set(MACRO_ARMHF_SYSROOT /usr/arm-linux-gnueabihf CACHE PATH "Target root of the armhf toolchain")
# The simulator's libraries come from Debian's armhf packages (multiarch), which live under
# /usr/lib/arm-linux-gnueabihf and /usr/include/arm-linux-gnueabihf of the host's own root.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH ${MACRO_ARMHF_SYSROOT} /)
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "pkg-config for armhf")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# With Debian's armhf libc installed (multiarch, as scripts/install-deps does), qemu-arm finds the
# loader and every library at the paths of the host's root by itself. Without it, the loader and
# libc come from the cross toolchain's root. Never mix the two: a loader of one with the libc of
# the other crashes after fork.
if(EXISTS /lib/ld-linux-armhf.so.3)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${MACRO_ARMHF_SYSROOT})
endif()

# GCC's note that the passing of some aggregates "changed in GCC 7.1" (the ABI fix of GCC 7.1 for
# ARM) concerns only code mixed with objects of GCC 6 and older; everything here, the plug-ins and
# the system's libraries, comes from one newer compiler. The note is silenced, not any warning.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Installed with the toolkit's package, beside its MacroToolkitConfig.cmake: a project configured
# with this file finds the package that it came with, wherever that was installed (the search in
# the target's root alone would not look there).
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/MacroToolkitConfig.cmake AND NOT MacroToolkit_DIR)
  set(MacroToolkit_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE PATH "The MacroToolkit package of this toolchain")
endif()
