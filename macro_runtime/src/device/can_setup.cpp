// _SetCanParam: configures and starts can0 and the receiver, or takes can0 down, through the
// panel's CAN tools. Exit statuses are ignored; the result is always 0.
#include <stdio.h>
#include <stdlib.h>

#include "macro_runtime/device.h"
#include "src/device/device_calls.h"
#include "src/device/device_paths.h"

using macro_runtime::device_system;

extern "C" {

int _SetCanParam(int32_t bitrate, int32_t enable) {
  char command[macro_runtime::kCanCommandCapacity];
  if (enable != 0) {
    snprintf(command, sizeof command,
             MACRO_CAN_TOOLS_DIR "/ip link set can0 type can bitrate %d triple-sampling on",
             static_cast<int>(bitrate));
    device_system(command);
    device_system(MACRO_CAN_TOOLS_DIR "/ip link set can0 up ");
    device_system(MACRO_CAN_TOOLS_DIR "/candump2 can0 ");
  } else {
    // The receiver keeps running; the interface keeps its configuration.
    device_system(MACRO_CAN_TOOLS_DIR "/ip link set can0 down ");
  }
  return 0;
}

}
