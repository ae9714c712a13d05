// pathview: draws the path stored in "1" (x) and "2" (y), 35 16-bit words each, read in native
// order without conversion; words 0 to 31 are drawn in white, words 32 to 34 are read only.
// A read that delivers nothing leaves zeros, so those coordinates are 0.
#include "macro_runtime/macro_api.h"
#include "macros/common/path_canvas.h"

namespace {

constexpr uint16_t kStoredWords = 35;
constexpr uint32_t kStoredBytes = kStoredWords * sizeof(uint16_t);

}  // namespace

extern "C" int _macro_main(HostCall host) {
  uint16_t xs[kStoredWords] = {};
  uint16_t ys[kStoredWords] = {};
  _GetMem(xs, macroID, "1", 0, kStoredBytes, host);
  _GetMem(ys, macroID, "2", 0, kStoredBytes, host);
  path_canvas::show(xs, ys, 255, 255, 255, host);
  return 0;
}
