#ifndef MACRO_RUNTIME_SRC_DEVICE_DEVICE_CALLS_H
#define MACRO_RUNTIME_SRC_DEVICE_DEVICE_CALLS_H

// The operating-system calls of the device functions. The panel build calls the C library
// directly (the inline forwards below compile to the plain calls); host builds, which define
// MACRO_DEVICE_SEAM, go through the table of macro_runtime/device_calls.h.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "macro_runtime/device_calls.h"

namespace macro_runtime {

#if MACRO_DEVICE_SEAM
int device_system(const char* command);
FILE* device_fopen(const char* path, const char* mode);
int device_open(const char* path, int flags, mode_t mode);
int device_ioctl(int fd, unsigned long request, void* argument);
int device_close(int fd);
#else
inline int device_system(const char* command) { return system(command); }
inline FILE* device_fopen(const char* path, const char* mode) { return fopen(path, mode); }
inline int device_open(const char* path, int flags, mode_t mode) {
  return (flags & O_CREAT) != 0 ? open(path, flags, mode) : open(path, flags);
}
inline int device_ioctl(int fd, unsigned long request, void* argument) {
  return ioctl(fd, request, argument);
}
inline int device_close(int fd) { return close(fd); }
#endif

}  // namespace macro_runtime

#endif
