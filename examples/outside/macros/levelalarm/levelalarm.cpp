// levelalarm: the tank's level from its sensor's raw reading ("1" element 0, 0 to 4095) in per
// mille into "2" element 0, and the alarm into "2" element 1: 1 at 900 and above, 2 at 100 and
// below, else 0.
#include "macro_runtime/macro_api.h"

#include "../common/scaling.h"

extern "C" int _macro_main(HostCall host) {
  const uint16_t level = per_mille(_GetWord(macroID, "1", 0, host), 4095);
  int16_t alarm = 0;
  if (level >= 900) {
    alarm = 1;
  } else if (level <= 100) {
    alarm = 2;
  }
  _SetWord(macroID, "2", 0, static_cast<int16_t>(level), host);
  _SetWord(macroID, "2", 1, alarm, host);
  return 0;
}
