// bench_waiter: "Delay(0)" as often as "1"[0] says, in one run.
#include "macro_runtime/host_services.h"
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  const int delays = _GetWord(macroID, "1", 0, host);
  for (int i = 0; i < delays; ++i) _Delay(0, host);
  return 0;
}
