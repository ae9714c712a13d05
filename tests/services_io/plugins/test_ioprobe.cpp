// test_ioprobe: a macro that uses the simulator's I/O: debug output, a delay, a port, the CAN bus
// (takes the frame of identifier 0x123, sends 0x321) and the buzzer.
#include "macro_runtime/macro_api.h"

extern "C" int _macro_main(HostCall host) {
  _Debug(reinterpret_cast<MacroWord>("probe %s%n"), 1, 2, host);
  _Delay(10000, host);
  _Outport(1, reinterpret_cast<MacroWord>("hi"), 2, host);
  _SetCanParam(250000, 1);
  uint8_t data[8] = {0};
  const int length = _CanDump(0x123, data, 0);
  _Debug(reinterpret_cast<MacroWord>("dumped"), length, data[0], host);
  const uint8_t reply[2] = {0x01, 0x02};
  _CanSend(0x321, reply, 2, 0);
  _BeepOut(50, 1000);
  return 0;
}
