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
  const size_t tools = macro_runtime::can_tools_dir(command, sizeof command);
  char* const tool = command + tools;  // the tool and its arguments follow the folder
  const size_t room = sizeof command - tools;
  if (enable != 0) {
    snprintf(tool, room, "/ip link set can0 type can bitrate %d triple-sampling on", static_cast<int>(bitrate));
    device_system(command);
    snprintf(tool, room, "/ip link set can0 up ");
    device_system(command);
    snprintf(tool, room, "/candump2 can0 ");
    device_system(command);
  } else {
    // The receiver keeps running; the interface keeps its configuration.
    snprintf(tool, room, "/ip link set can0 down ");
    device_system(command);
  }
  return 0;
}

}
