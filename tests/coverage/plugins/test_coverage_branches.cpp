// test_coverage_branches: one decision, each way a line of its own, for the coverage report's
// tests: a positive argument returns 1, any other 2.
#include "macro_runtime/macro_api.h"

extern "C" int16_t _macro_sub(HostCall, int16_t arg) {
  int16_t result;
  if (arg > 0) {
    result = 1;  // the positive way
  } else {
    result = 2;  // the other way
  }
  return result;
}
