// The device seam of host builds (macro_runtime/device_calls.h); empty on the panel build.
#include "src/device/device_calls.h"

#if MACRO_DEVICE_SEAM

#include <string.h>

#include "src/device/device_paths.h"

namespace macro_runtime {
namespace {

// Null until macro_set_device_calls stores a table, and while it is null each forward below calls
// the C library. Only the pointer is kept, so the table has to outlive every call that may still
// load it.
const MacroDeviceCalls* installed = nullptr;

// The acquire load pairs with the release store in macro_set_device_calls: a thread that sees a
// new pointer also sees the entries filled in before it was stored.
const MacroDeviceCalls* calls() { return __atomic_load_n(&installed, __ATOMIC_ACQUIRE); }

// The device root of this run: MACRO_TOOLKIT_DEVICE_ROOT when it is a usable root, else the
// compiled-in one (device_paths.h).
const char* device_root() {
  const char* given = getenv(MACRO_DEVICE_ROOT_VARIABLE);
  // A quote would end the quoting that can_tools_dir puts around the root, and the length limit is
  // what the path and command buffers are sized for: 1024 bytes pass, 1025 do not. An empty value
  // fails the '/' test.
  if (given == nullptr || given[0] != '/' || strlen(given) > kMaxDeviceRootLength ||
      strpbrk(given, "'\n") != nullptr) {
    return MACRO_DEVICE_ROOT;
  }
  return given;
}

}  // namespace

size_t can_tools_dir(char* out, size_t capacity) {
  const char* root = device_root();
  const int length = root[0] == '\0' ? snprintf(out, capacity, "/bin/cantools")
                                      : snprintf(out, capacity, "'%s'/bin/cantools", root);
  // snprintf reports the length it wanted, not what fitted. The clamp keeps command + result
  // inside the buffer: a wanted 23 with capacity 20 gives 19, the place of the terminator.
  return length < 0 ? 0 : static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : capacity - 1;
}

const char* device_path(char (&buffer)[kDevicePathCapacity], const char* panel_path) {
  snprintf(buffer, sizeof buffer, "%s%s", device_root(), panel_path);
  return buffer;
}

int device_system(const char* command) {
  // Loaded once, so the null tests and the call use the same table even if another thread installs
  // a different one in between. A null entry falls back to the C library for that call alone.
  const MacroDeviceCalls* table = calls();
  return table != nullptr && table->system != nullptr ? table->system(command) : system(command);
}

FILE* device_fopen(const char* path, const char* mode) {
  const MacroDeviceCalls* table = calls();
  return table != nullptr && table->fopen != nullptr ? table->fopen(path, mode) : fopen(path, mode);
}

int device_open(const char* path, int flags, mode_t mode) {
  const MacroDeviceCalls* table = calls();
  return table != nullptr && table->open != nullptr ? table->open(path, flags, mode)
                                                    : open(path, flags, mode);
}

int device_ioctl(int fd, unsigned long request, void* argument) {
  const MacroDeviceCalls* table = calls();
  return table != nullptr && table->ioctl != nullptr ? table->ioctl(fd, request, argument)
                                                     : ioctl(fd, request, argument);
}

int device_close(int fd) {
  const MacroDeviceCalls* table = calls();
  return table != nullptr && table->close != nullptr ? table->close(fd) : close(fd);
}

}  // namespace macro_runtime

extern "C" void macro_set_device_calls(const MacroDeviceCalls* calls) {
  // Storing null brings the C library calls back.
  __atomic_store_n(&macro_runtime::installed, calls, __ATOMIC_RELEASE);
}

#endif
