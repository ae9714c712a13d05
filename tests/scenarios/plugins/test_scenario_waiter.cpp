// test_scenario_waiter: a macro that waits inside its run, for the tests of time inside a run. Its
// words "1": [0] the time of one wait in ms, [1] how many waits at most, [2] the request it raises
// while it waits, [3] the acknowledgement it polls after each wait, [4] its result (1 acknowledged,
// 2 not acknowledged), [5] its runs so far.
#include "macro_runtime/host_services.h"
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  const int wait_ms = _GetWord(macroID, "1", 0, host);
  const int waits = _GetWord(macroID, "1", 1, host);
  _SetWord(macroID, "1", 5, _GetWord(macroID, "1", 5, host) + 1, host);
  _SetWord(macroID, "1", 2, 1, host);
  int result = 2;
  for (int i = 0; i < waits; ++i) {
    _Delay(wait_ms, host);
    if (_GetWord(macroID, "1", 3, host) != 0) {
      result = 1;
      break;
    }
  }
  _SetWord(macroID, "1", 4, result, host);
  _SetWord(macroID, "1", 2, 0, host);
  return 0;
}
