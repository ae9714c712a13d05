// test_debugprobe: a macro built with debug information, for the debugger test. It reads a
// word, doubles it and writes it back.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  const int doubled = 2 * _GetWord(macroID, "1", 0, host);
  _SetWord(macroID, "1", 0, static_cast<int16_t>(doubled), host);  // break here: doubled is set
  return 0;
}
