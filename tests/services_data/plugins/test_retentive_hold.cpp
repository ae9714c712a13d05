// test_retentive_hold: counts its runs in "1" (elements 0 and 1, both set to the new count) and,
// once the count reaches the non-zero value of "2"[0], says so on stderr and waits forever, in
// the middle of its run, for the test to kill the simulator.
#include <stdio.h>
#include <unistd.h>

#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  const uint16_t count = static_cast<uint16_t>(_GetWord(macroID, "1", 0, host) + 1);
  _SetWord(macroID, "1", 0, static_cast<int16_t>(count), host);
  _SetWord(macroID, "1", 1, static_cast<int16_t>(count), host);
  const uint16_t hold_at = _GetWord(macroID, "2", 0, host);
  if (hold_at != 0 && count >= hold_at) {
    fputs("test_retentive_hold: holding\n", stderr);
    fflush(stderr);
    for (;;) pause();
  }
  return 0;
}
