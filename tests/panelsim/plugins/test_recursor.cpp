// test_recursor: starts itself through "CallMacro" without end. "1"[0] counts the runs; when a
// call fails, "2" receives the failing run's count and the error word.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  const uint16_t runs = static_cast<uint16_t>(_GetWord(macroID, "1", 0, host) + 1);
  _SetWord(macroID, "1", 0, static_cast<int16_t>(runs), host);
  if (_CallMacro(macroID, host) == 0 && _GetWord(macroID, "2", 0, host) == 0) {
    _SetWord(macroID, "2", 0, static_cast<int16_t>(runs), host);
    _SetWord(macroID, "2", 1, static_cast<int16_t>(GetError()), host);
  }
  return 0;
}
