// test_mutation_links: counts links up to the argument, at most 32, for the mutation tests. Each
// marked spot is a mutation point of points_standin.py: a comparison both suites catch, the
// 32-link boundary that only one catches, a step whose mutants never end or crash, a product of
// constants that the compiler folds either way, and a line no case runs; and in its own header, a
// comparison both suites catch and a constant that only one catches.
#include "macro_runtime/macro_api.h"
#include "links_asked.h"

namespace {
constexpr int16_t kLinksPerRow = 32;
constexpr int16_t kRows = 1;
}  // namespace

extern "C" int16_t _macro_sub(HostCall, int16_t arg) {
  if (arg == -7) {
    return 7;  // no case asks for it
  }
  arg = links_asked(arg);
  int16_t links = 0;
  while (links < arg && links < kLinksPerRow * kRows) {  // the comparison; the boundary; the product
    links = links + 1;  // the step
  }
  return links;
}
