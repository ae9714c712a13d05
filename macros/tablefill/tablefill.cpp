// tablefill: "1"[i] = base + i + 1 and "2"[i] = 2 * base for i = 0..7, modulo 2^16, where base is
// "3"[0] read afresh before each of the 16 writes.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  for (uint16_t i = 0; i <= 7; ++i) {
    const uint16_t base = _GetWord(macroID, "3", 0, host);
    _SetWord(macroID, "1", i, static_cast<int16_t>(base + i + 1), host);
    const uint16_t again = _GetWord(macroID, "3", 0, host);
    _SetWord(macroID, "2", i, static_cast<int16_t>(again * 2), host);
  }
  return 0;
}
