// paircopy: copies the pair in "2" (elements 0, 1) into "1" elements 0 to 3, twice over, but only
// when both words are non-zero. Both words are read on every run.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  const uint16_t first = _GetWord(macroID, "2", 0, host);
  const uint16_t second = _GetWord(macroID, "2", 1, host);
  if (first == 0 || second == 0) return 0;
  _SetWord(macroID, "1", 0, static_cast<int16_t>(first), host);
  _SetWord(macroID, "1", 1, static_cast<int16_t>(second), host);
  _SetWord(macroID, "1", 2, static_cast<int16_t>(first), host);
  _SetWord(macroID, "1", 3, static_cast<int16_t>(second), host);
  return 0;
}
