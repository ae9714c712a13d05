# Cross build for the panel: 32-bit little-endian ARM Linux, hard-float ABI.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Debian's cross toolchain keeps the target's libc here; qemu-arm uses it as its -L prefix.
set(MACRO_ARMHF_SYSROOT /usr/arm-linux-gnueabihf CACHE PATH "Target root of the armhf toolchain")
set(CMAKE_FIND_ROOT_PATH ${MACRO_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${MACRO_ARMHF_SYSROOT})
