#ifndef MACRO_RUNTIME_DEVICE_CALLS_H
#define MACRO_RUNTIME_DEVICE_CALLS_H

// The device seam of host builds. On the panel the device functions (_SetCanParam, _CanSend,
// _CanDump, _BeepOut) call the C library's system, fopen, open, ioctl and close directly. Host
// builds (MACRO_DEVICE_SEAM) route these five calls through a table that the program using the
// library may set, so that a simulator or a test can watch them or stand in for a device without
// replacing any C library function; a plug-in of a host build exports macro_set_device_calls for
// that. Until a table is set, and for each null member, the C library's function is called.

#include <stdio.h>
#include <sys/types.h>

#include "export.h"

MACRO_EXTERN_C_BEGIN

typedef struct MacroDeviceCalls {
  int (*system)(const char* command);
  FILE* (*fopen)(const char* path, const char* mode);
  int (*open)(const char* path, int flags, mode_t mode);  // mode as for O_CREAT, else 0
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*close)(int fd);
} MacroDeviceCalls;

// Host builds only. The table must stay valid while the library may use it; null goes back to
// the C library.
MACRO_EXPORT void macro_set_device_calls(const MacroDeviceCalls* calls);

MACRO_EXTERN_C_END

#endif
