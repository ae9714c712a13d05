// _BeepOut: one buzzer request to the panel's misc device.
#include <stdio.h>

#include "macro_runtime/device.h"
#include "src/device/device_calls.h"
#include "src/device/device_paths.h"

using macro_runtime::device_close;
using macro_runtime::device_ioctl;
using macro_runtime::device_open;

extern "C" {

int _BeepOut(uint32_t level, uint32_t duration) {
  char path[macro_runtime::kDevicePathCapacity];
  const int fd = device_open(macro_runtime::device_path(path, MACRO_MISC_DEVICE), O_RDWR, 0);
  if (fd == -1) {
    // The panel's own text, whatever root the build uses.
    puts("failed to open file /dev/pxmisc\r");
    return -1;
  }
  // The device is opened first, so a missing device is reported even for refused arguments.
  if (level > 100 || duration < 20 || duration > 5000) {
    device_close(fd);
    return 0;
  }
  BeepRequest request = {level, duration};
  device_ioctl(fd, MACRO_BEEP_REQUEST, &request);  // its result is not looked at
  device_close(fd);
  return 1;
}

}
