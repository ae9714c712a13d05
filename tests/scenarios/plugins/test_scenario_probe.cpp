// test_scenario_probe: a sub-macro whose argument picks what it does, for the scenario runner's
// tests: 0 writes 42 to "1"[0], a debug line and returns 5; 1 crashes; 2 never returns; 3 fills a
// database table; 4 makes a read that fails with code 4; 5 sounds the buzzer; 6 writes a debug
// line in Latin-1; 7 one of bytes that XML 1.0 cannot carry as they are; 8 leaves a link
// "frame.actual.png" to "../../victim.txt" in its folder, where the runner writes the actual
// frame of a mismatch; 9 writes 01 03 00 00 00 0A C5 CD to port 1 and sends 11 04, then 00 01,
// to 127.0.0.1 at the TCP port in "1"[0].
#include <unistd.h>

#include "macro_runtime/macro_api.h"

extern "C" int16_t _macro_sub(HostCall host, int16_t arg) {
  switch (arg) {
    case 0:
      _SetWord(macroID, "1", 0, 42, host);
      _Debug(reinterpret_cast<MacroWord>("probe ready"), 1, 2, host);
      return 5;
    case 1:
      *static_cast<volatile int*>(nullptr) = 1;
      return 0;
    case 2:
      for (volatile unsigned spin = 0;; spin = spin + 1) {  // unsigned: wraps, no overflow
      }
    case 3:
      _SqlCmd(reinterpret_cast<MacroWord>("CREATE TABLE t(a INTEGER, b TEXT);"
                                          "INSERT INTO t VALUES (1, 'one'), (2, 'two')"),
              0, host);
      return 0;
    case 4:
      return static_cast<int16_t>(_GetWord(macroID, "1", 999, host));
    case 5:
      _BeepOut(50, 1000);
      return 0;
    case 6:
      _Debug(reinterpret_cast<MacroWord>("caf\xe9 20\xb0"), 0, 0, host);
      return 0;
    case 7:
      // Latin-1 (a continuation byte after one), U+FFFE and U+FFFF, a surrogate, an overlong
      // slash, a cut sequence, an escape sequence.
      _Debug(reinterpret_cast<MacroWord>("temp 25\xb0\xb1 2 \xef\xbf\xbe \xef\xbf\xbf \xed\xa0\x80 \xc0\xaf "
                                         "\x1b[31m \xe2\x82"),
             0, 0, host);
      return 0;
    case 8:
      return static_cast<int16_t>(::symlink("../../victim.txt", "frame.actual.png"));
    case 9: {
      static const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
      static const uint8_t first[] = {0x11, 0x04};
      static const uint8_t second[] = {0x00, 0x01};
      _Outport(1, reinterpret_cast<MacroWord>(request), sizeof request, host);
      const int port = _GetWord(macroID, "1", 0, host);
      const int socket = _OpenSocket(reinterpret_cast<MacroWord>("127.0.0.1"), port, 0, host);
      if (socket < 1) return -1;
      _SendSocket(socket, reinterpret_cast<MacroWord>(first), sizeof first, host);
      _SendSocket(socket, reinterpret_cast<MacroWord>(second), sizeof second, host);
      _CloseSocket(socket, host);
      return 0;
    }
    default:
      return -1;
  }
}
