// test_misbehaver_caller: starts test_misbehaver through "CallMacro" and returns 0.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  _CallMacro("ff447e0dd9ac47e585a5d0813a97fd03", host);
  return 0;
}
