// _CanSend: one frame through the panel's CAN sender, as "<id>#<data>" in its frame notation.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "macro_runtime/device.h"
#include "src/device/device_calls.h"
#include "src/device/device_paths.h"

extern "C" {

// At most MACRO_CAN_MAX_SEND_BYTES (25) data bytes are read and sent, which is what the hex
// buffer holds; bytes past the 25th are ignored. A CAN frame carries at most 8.
int _CanSend(uint32_t id, const uint8_t* data, uint32_t count, int32_t extended) {
  char command[macro_runtime::kCanCommandCapacity];
  char hex[MACRO_CAN_HEX_CAPACITY];
  memset(command, 0, sizeof command);

  const size_t tools = macro_runtime::can_tools_dir(command, sizeof command);
  const int head = static_cast<int>(tools) +
                   snprintf(command + tools, sizeof command - tools,
                            extended != 0 ? "/cansend2 can0 %08x#" : "/cansend2 can0 %03x#",
                            static_cast<unsigned>(id));
  printf("cansend can0 %s \n", command);

  if (count > MACRO_CAN_MAX_SEND_BYTES) count = MACRO_CAN_MAX_SEND_BYTES;
  for (uint32_t i = 0; i < count; ++i) Uint8_to_HexString(data[i], &hex[2 * i]);

  // The data goes right behind the "#" that ends the head; the zero fill terminates it.
  static_assert(macro_runtime::kCanCommandCapacity >=
                    macro_runtime::kDeviceRootWordLength + sizeof("/bin/cantools/cansend2 can0 ") +
                        8 + 1 + MACRO_CAN_HEX_CAPACITY,
                "the command buffer holds the longest head and all the data");
  memcpy(&command[head], hex, 2 * static_cast<size_t>(count));
  macro_runtime::device_system(command);
  return 0;
}

}
