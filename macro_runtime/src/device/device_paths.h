#ifndef MACRO_RUNTIME_SRC_DEVICE_DEVICE_PATHS_H
#define MACRO_RUNTIME_SRC_DEVICE_DEVICE_PATHS_H

// Where the device functions find the panel's CAN tools, exchange files and misc device. The
// panel build passes an empty MACRO_DEVICE_ROOT and uses the panel's own paths; host builds pass
// a directory of the build tree, so tests and the simulator never touch the machine's /bin, /tmp
// or /dev. In the CAN command lines the root is MACRO_DEVICE_ROOT_WORD, the root in single quotes
// (it holds no quote, checked at configure time), so that a path with spaces or any other letters
// reaches the shell whole; the panel's command lines, without a root, stay as they are.
//
// Host builds (MACRO_DEVICE_SEAM) take the root at run time from the environment variable
// MACRO_TOOLKIT_DEVICE_ROOT when it is set, which is how the installed panelsim hands the plug-ins
// (and the CAN stand-ins that they start) the root it made for the user; the compiled-in root is
// the one used otherwise. A value that is not an absolute path without a quote or line break, or
// longer than kMaxDeviceRootLength bytes, is not used.

#include <stddef.h>
#include <stdio.h>

#include "macro_runtime/limits.h"

#ifndef MACRO_DEVICE_ROOT
#define MACRO_DEVICE_ROOT ""
#endif
#ifndef MACRO_DEVICE_ROOT_WORD
#define MACRO_DEVICE_ROOT_WORD ""
#endif

#define MACRO_CAN_TOOLS_DIR MACRO_DEVICE_ROOT_WORD "/bin/cantools"
// The panel's own paths of the device files; device_path() puts them under the root.
#define MACRO_CAN_STANDARD_FILE "/tmp/can0_tmp.data"
#define MACRO_CAN_EXTENDED_FILE "/tmp/can0_tmp_kz.data"
#define MACRO_MISC_DEVICE "/dev/pxmisc"

#define MACRO_DEVICE_ROOT_VARIABLE "MACRO_TOOLKIT_DEVICE_ROOT"

namespace macro_runtime {

#if MACRO_DEVICE_SEAM
constexpr size_t kMaxDeviceRootLength = 1024;
static_assert(sizeof(MACRO_DEVICE_ROOT) - 1 <= kMaxDeviceRootLength, "the compiled-in device root is too long");
constexpr size_t kDeviceRootWordLength = kMaxDeviceRootLength + 2;  // in single quotes
#else
constexpr size_t kDeviceRootWordLength = sizeof(MACRO_DEVICE_ROOT_WORD) - 1;
#endif

// The command lines of the CAN functions: the panel's 100 bytes, plus room for the root that
// prefixes the tool's path on host builds.
constexpr size_t kCanCommandCapacity = MACRO_CAN_COMMAND_CAPACITY + kDeviceRootWordLength;
// The path of a device file: the root and the panel's path ("/tmp/can0_tmp_kz.data").
constexpr size_t kDevicePathCapacity = kDeviceRootWordLength + 32;

#if MACRO_DEVICE_SEAM
// Writes the folder of the CAN tools as the head of a command line, "'<root>'/bin/cantools" (or
// "/bin/cantools" for an empty root); returns its length.
size_t can_tools_dir(char* out, size_t capacity);
// `panel_path` ("/dev/pxmisc") under the device root, in `buffer`.
const char* device_path(char (&buffer)[kDevicePathCapacity], const char* panel_path);
#else
inline size_t can_tools_dir(char* out, size_t capacity) {
  return static_cast<size_t>(snprintf(out, capacity, "%s", MACRO_CAN_TOOLS_DIR));
}
inline const char* device_path(char (&buffer)[kDevicePathCapacity], const char* panel_path) {
  if (sizeof(MACRO_DEVICE_ROOT) == 1) return panel_path;  // the panel build: the paths as they are
  snprintf(buffer, sizeof buffer, "%s%s", MACRO_DEVICE_ROOT, panel_path);
  return buffer;
}
#endif

}  // namespace macro_runtime

#endif
