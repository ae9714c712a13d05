// test_misbehaver: adds 1 to "count"[0] (a retentive counter), then misbehaves as "mode"[0] says,
// so that one plug-in shows every way a run can end. The modes are named in run_control_test.cpp.
#include <stdlib.h>

#include "macro_runtime/macro_api.h"

namespace {

// Deep enough to pass any stack limit; the volatile limit keeps the compiler from proving that
// the recursion never ends, the work after the call keeps it from becoming a loop.
volatile int g_depth_limit = 0;

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_depth_limit != 0 && depth > g_depth_limit) return 0;
  return recurse(depth + 1) + frame[0];
}

}  // namespace

extern "C" int _macro_main(HostCall host) {
  _SetWord(macroID, "count", 0, static_cast<int16_t>(_GetWord(macroID, "count", 0, host) + 1), host);
  switch (_GetWord(macroID, "mode", 0, host)) {
    case 1: {  // null pointer
      volatile int* volatile pointer = nullptr;
      *pointer = 1;
      return 0;
    }
    case 2: {  // integer division by zero (a division the compiler cannot fold into a comparison)
      volatile int dividend = 7, zero = 0;
      return dividend / zero;
    }
    case 3:  // stack overflow
      return recurse(0);
    case 4:
      abort();
    case 5:  // polls its mode register for ever
      while (_GetWord(macroID, "mode", 0, host) == 5) {
      }
      return 0;
    case 6: {  // spins for ever without a request
      volatile unsigned spins = 0;
      for (;;) spins = spins + 1;
    }
    case 7:
      return 3;
    case 8:  // a request that fails: no variable of that name
      _GetWord(macroID, "no_such_variable", 0, host);
      return 0;
    case 9:  // waits for ever, a second at a time
      for (;;) _Delay(1000, host);
    case 11: {  // reads past a stack buffer: only a sanitizer sees it
      volatile char buffer[4] = {1, 2, 3, 4};
      const int past = 4 + (_GetWord(macroID, "mode", 0, host) - 11);
      return buffer[past];
    }
    case 12: {  // computes CRCs for ever: almost all its time inside the runtime library
      static uint8_t bytes[4096];
      for (;;) bytes[0] = static_cast<uint8_t>(CRC16(bytes, sizeof bytes));
    }
    case 10: {  // hands the simulator a buffer address that points nowhere
      void* const nowhere = reinterpret_cast<void*>(static_cast<uintptr_t>(16));
      _GetMem(nowhere, macroID, "mode", 0, 2, host);
      return 0;
    }
    default:
      return 0;
  }
}
