// test_failer: makes the failing requests that "1"[0] selects, one bit each, then returns 0:
//   1 reads a variable that the project does not bind (code 3), 2 writes past "1" (code 4),
//   4 starts a macro ID that the project does not bind (code 2), 8 sends SQL that does not
//   compile (code 21), 16 sends a command name that is no command (code 1).
// Its first request reads "1"[0]; the failing ones follow in that order.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  uint16_t mode = 0;
  _GetMem(&mode, macroID, "1", 0, sizeof mode, host);
  uint8_t bytes[2] = {0, 0};
  if (mode & 1) _GetMem(bytes, macroID, "nope", 0, sizeof bytes, host);
  if (mode & 2) _SetMem(bytes, macroID, "1", 1, sizeof bytes, host);
  if (mode & 4) _CallMacro("00000000000040008000000000000000", host);
  if (mode & 8) _SqlCmd(reinterpret_cast<MacroWord>("SELEC 1"), 0, host);
  if (mode & 16) {
    MemParam record = {bytes, macroID, "1", 0, sizeof bytes};
    host("getmem", &record, &g_Errno);
  }
  return 0;
}
