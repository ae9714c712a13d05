// test_faultprobe: reads 4 bytes of "1" with _GetMem and stores what the library answered, and
// the error word, in "2" elements 0 and 1, so that a test sees the results of injected faults.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  uint8_t buffer[4] = {0, 0, 0, 0};
  const int result = _GetMem(buffer, macroID, "1", 0, sizeof buffer, host);
  const int error = GetError();
  _SetWord(macroID, "2", 0, static_cast<int16_t>(result), host);
  _SetWord(macroID, "2", 1, static_cast<int16_t>(error), host);
  return 0;
}
