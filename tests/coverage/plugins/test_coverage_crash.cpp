// test_coverage_crash: ends its case by a fault, for what a crashed case adds to the counts:
// argument 1 crashes in the session (which contains it), 2 kills the case's process outright.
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
  return 0;
}
