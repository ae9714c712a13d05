// test_leaker: creates a canvas and never frees it.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  _CreateCanvas(20, 10, host);
  return 0;
}
