#ifndef TOOLS_MISC_DEVICE_MISC_DEVICE_H
#define TOOLS_MISC_DEVICE_MISC_DEVICE_H

// Stand-in for the panel's misc device driver, reached through the device seam of host builds
// (macro_runtime/device_calls.h): hand device_calls() to macro_set_device_calls (of a plug-in, or
// of the library linked into a test) and the buzzer requests of _BeepOut are recorded here
// instead of reaching a driver. The node, <root>/dev/pxmisc, is a plain file that the host
// creates (remove it to make the device missing). The buzzer request (MACRO_BEEP_REQUEST with an
// 8-byte BeepRequest) succeeds; any other request fails with ENOTTY, and is recorded too.

#include <stddef.h>
#include <stdint.h>

#include "macro_runtime/device_calls.h"

namespace misc_device {

struct Request {
  unsigned long number = 0;
  uint32_t words[2] = {};  // the BeepRequest words; zero for other requests
};

// Requests kept at most; later ones are counted but not kept.
constexpr size_t kCapacity = 1024;

// The device node.
const char* node_path();

// The device calls with this stand-in's ioctl; the other calls go to the C library, so the
// device is missing when its node is.
const MacroDeviceCalls& device_calls();
// The device calls of a panel whose misc device is always there (the simulator's): opening the
// node answers a descriptor of /dev/null whether or not the node exists, so that nothing is made
// in the device root, where the device tests remove the node to make the device missing.
const MacroDeviceCalls& present_device_calls();

// Requests made since the last clear, oldest first.
size_t request_count();
// Copies request `index` to *out. Returns false when there is no such request kept.
bool request_at(size_t index, Request* out);
void clear_requests();

}  // namespace misc_device

#endif
