// test_chatter: a sub-macro that prints as many "Debug" lines of 1000 characters as its argument
// says, then returns 0: a session that prints faster than anyone reads.
#include "macro_runtime/macro_api.h"

namespace {

struct Line {
  char text[1001];
  Line() {
    for (int i = 0; i < 1000; ++i) text[i] = static_cast<char>('a' + i % 26);
    text[1000] = '\0';
  }
};

}  // namespace

extern "C" int16_t _macro_sub(HostCall host, int16_t arg) {
  static const Line line;
  for (int16_t i = 0; i < arg; ++i) _Debug(reinterpret_cast<MacroWord>(line.text), i, arg, host);
  return 0;
}
