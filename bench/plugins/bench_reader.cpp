// bench_reader: "_GetWord" of "1"[1] a thousand times for each unit of "1"[0], in one run.
#include "macro_runtime/host_services.h"
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  const long reads = 1000L * _GetWord(macroID, "1", 0, host);
  for (long i = 0; i < reads; ++i) _GetWord(macroID, "1", 1, host);
  return 0;
}
