#ifndef TOOLS_MISC_DEVICE_MISC_DEVICE_H
#define TOOLS_MISC_DEVICE_MISC_DEVICE_H

// Stand-in for the panel's misc device driver. An executable that links this library defines
// (and exports, so that plug-ins loaded with dlopen bind to it too) its own `ioctl`: requests
// made on a descriptor of the device node, <root>/dev/pxmisc (a plain file that the host
// creates), are recorded here instead of reaching a driver; every other ioctl goes to the C
// library unchanged. The buzzer request (MACRO_BEEP_REQUEST with an 8-byte BeepRequest)
// succeeds; any other request on the node fails with ENOTTY, and is recorded too.

#include <stddef.h>
#include <stdint.h>

namespace misc_device {

struct Request {
  unsigned long number = 0;
  uint32_t words[2] = {};  // the BeepRequest words; zero for other requests
};

// Requests kept at most; later ones are counted but not kept.
constexpr size_t kCapacity = 1024;

// The device node whose descriptors are watched.
const char* node_path();

// Requests made on the node since the last clear, oldest first.
size_t request_count();
// Copies request `index` to *out. Returns false when there is no such request kept.
bool request_at(size_t index, Request* out);
void clear_requests();

}  // namespace misc_device

#endif
