// test_coverage_crash: ends its case early, for what such a case adds to the counts: argument 1
// crashes in the session (which contains it), 2 kills the case's process outright, 3 runs until
// the session stops it at its time limit.
#include <signal.h>
#include <unistd.h>

#include "macro_runtime/macro_api.h"

extern "C" int16_t _macro_sub(HostCall, int16_t arg) {
  if (arg == 1) {
    *static_cast<volatile int*>(nullptr) = 1;  // the contained crash
  }
  if (arg == 2) {
    ::kill(::getpid(), SIGKILL);  // the process that dies
  }
  for (volatile int spin = 0; arg == 3; spin = spin + 1) {  // the run that is stopped
  }
  return 0;
}
