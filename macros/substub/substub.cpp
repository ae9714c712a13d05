// substub: a sub-macro with an empty body. It makes no request and returns 0, the value a caller
// can take for "nothing happened".
#include "macro_runtime/macro_api.h"

extern "C" int16_t _macro_sub(HostCall host, int16_t arg) {
  (void)host;
  (void)arg;
  return 0;
}
