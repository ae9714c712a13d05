#ifndef MACRO_RUNTIME_SRC_DEVICE_DEVICE_PATHS_H
#define MACRO_RUNTIME_SRC_DEVICE_DEVICE_PATHS_H

// Where the device functions find the panel's CAN tools, exchange files and misc device. The
// panel build passes an empty MACRO_DEVICE_ROOT and uses the panel's own paths; host builds pass
// a directory of the build tree, so tests and the simulator never touch the machine's /bin, /tmp
// or /dev. The root holds only [A-Za-z0-9._+-/] (checked at configure time), so it needs no
// quoting in a command line.

#include <stddef.h>

#include "macro_runtime/limits.h"

#ifndef MACRO_DEVICE_ROOT
#define MACRO_DEVICE_ROOT ""
#endif

#define MACRO_CAN_TOOLS_DIR MACRO_DEVICE_ROOT "/bin/cantools"
#define MACRO_CAN_STANDARD_FILE MACRO_DEVICE_ROOT "/tmp/can0_tmp.data"
#define MACRO_CAN_EXTENDED_FILE MACRO_DEVICE_ROOT "/tmp/can0_tmp_kz.data"
#define MACRO_MISC_DEVICE MACRO_DEVICE_ROOT "/dev/pxmisc"

namespace macro_runtime {

constexpr size_t kDeviceRootLength = sizeof(MACRO_DEVICE_ROOT) - 1;

// The command lines of the CAN functions: the panel's 100 bytes, plus room for the root that
// prefixes the tool's path on host builds.
constexpr size_t kCanCommandCapacity = MACRO_CAN_COMMAND_CAPACITY + kDeviceRootLength;

}  // namespace macro_runtime

#endif
