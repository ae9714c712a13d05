// Brings can0 up and sends one frame, 7A5#C0FFEE: the CAN tools of the installed panelsim's
// device root, reached from a plug-in of a project of its own.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  (void)host;
  const uint8_t data[] = {0xC0, 0xFF, 0xEE};
  _SetCanParam(250000, 1);
  return _CanSend(0x7A5, data, sizeof data, 0);
}
