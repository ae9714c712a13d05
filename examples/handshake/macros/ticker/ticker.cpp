// ticker: counts its runs in "1"[0]; the project runs it every second, beside the handshake.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  _SetWord(macroID, "1", 0, static_cast<int16_t>(_GetWord(macroID, "1", 0, host) + 1), host);
  return 0;
}
