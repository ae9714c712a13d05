#ifndef MACRO_RUNTIME_SRC_DEVICE_DEVICE_PATHS_H
#define MACRO_RUNTIME_SRC_DEVICE_DEVICE_PATHS_H

// Where the device functions find the panel's CAN tools, exchange files and misc device. The
// panel build passes an empty MACRO_DEVICE_ROOT and uses the panel's own paths; host builds pass
// a directory of the build tree, so tests and the simulator never touch the machine's /bin, /tmp
// or /dev. In the CAN command lines the root is MACRO_DEVICE_ROOT_WORD, the root in single quotes
// (it holds no quote, checked at configure time), so that a path with spaces or any other letters
// reaches the shell whole; the panel's command lines, without a root, stay as they are.

#include <stddef.h>

#include "macro_runtime/limits.h"

#ifndef MACRO_DEVICE_ROOT
#define MACRO_DEVICE_ROOT ""
#endif
#ifndef MACRO_DEVICE_ROOT_WORD
#define MACRO_DEVICE_ROOT_WORD ""
#endif

#define MACRO_CAN_TOOLS_DIR MACRO_DEVICE_ROOT_WORD "/bin/cantools"
#define MACRO_CAN_STANDARD_FILE MACRO_DEVICE_ROOT "/tmp/can0_tmp.data"
#define MACRO_CAN_EXTENDED_FILE MACRO_DEVICE_ROOT "/tmp/can0_tmp_kz.data"
#define MACRO_MISC_DEVICE MACRO_DEVICE_ROOT "/dev/pxmisc"

namespace macro_runtime {

constexpr size_t kDeviceRootWordLength = sizeof(MACRO_DEVICE_ROOT_WORD) - 1;

// The command lines of the CAN functions: the panel's 100 bytes, plus room for the root that
// prefixes the tool's path on host builds.
constexpr size_t kCanCommandCapacity = MACRO_CAN_COMMAND_CAPACITY + kDeviceRootWordLength;

}  // namespace macro_runtime

#endif
