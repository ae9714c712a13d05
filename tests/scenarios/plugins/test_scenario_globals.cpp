// test_scenario_globals: a sub-macro that keeps state in its globals, for the test that a case
// sees nothing of what an earlier case in the same process left there. It counts its runs in a
// zero-initialised global (.bss) and in one that starts at 40 (.data), returns
// 100 * runs + (40 + runs), writes its process's id as a debug line, and prints
// "output of case N" ("1"[0] is N) on its standard output, which the case's report carries.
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
  char line[] = "output of case ?\n";
  line[sizeof line - 3] = static_cast<char>('0' + _GetWord(macroID, "1", 0, host) % 10);
  (void)!::write(STDOUT_FILENO, line, sizeof line - 1);
  return static_cast<int16_t>(100 * g_runs + g_base);
}
