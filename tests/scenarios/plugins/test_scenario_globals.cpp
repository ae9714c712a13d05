// test_scenario_globals: a sub-macro that keeps state in its globals, for the test that a case
// sees nothing of what an earlier case in the same process left there. It counts its runs in a
// zero-initialised global (.bss) and in one that starts at 40 (.data), returns
// 100 * runs + (40 + runs), and writes its process's id as a debug line.
#include <unistd.h>

#include "macro_runtime/macro_api.h"

namespace {

int16_t g_runs;       // .bss
int16_t g_base = 40;  // .data

}  // namespace

extern "C" int16_t _macro_sub(HostCall host, int16_t) {
  ++g_runs;
  ++g_base;
  _Debug(reinterpret_cast<MacroWord>("process"), static_cast<MacroWord>(::getpid()), 0, host);
  return static_cast<int16_t>(100 * g_runs + g_base);
}
