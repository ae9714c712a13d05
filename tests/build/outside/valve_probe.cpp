// Writes the CRC-16 of "123456789" to its variable "out": the library's own helper and a request
// through the runtime.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const uint16_t crc = CRC16(digits, sizeof digits);
  return _SetWord(macroID, "out", 0, static_cast<int16_t>(crc), host) == 1 ? 0 : 1;
}
