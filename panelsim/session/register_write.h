#ifndef PANELSIM_SESSION_REGISTER_WRITE_H
#define PANELSIM_SESSION_REGISTER_WRITE_H

// A write of register values from outside the macros ("AREA:INDEX=VALUE[,VALUE...]": --set, --at,
// a scenario step, the live view). The values are made on a copy of the area first, so that one
// that does not fit is refused and nothing is stored or sent; then they go where the area lives,
// by the rule of every write (panelsim/modbus/area_write.h): to the device of a device area.

#include <cstdint>
#include <string>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/area_write.h"
#include "panelsim/modbus/modbus_areas.h"
#include "panelsim/registers/register_bank.h"
#include "panelsim/registers/register_set.h"

namespace panelsim {

struct RegisterWrite {
  std::string problem;        // empty when every value was stored
  int32_t device_code = kOk;  // a device area's: the code of its write (kOk: it took them, or none was sent)
  bool stored = false;        // the area (and its device) took some of the values
};

// `when`: kBeforeTheStart for values given before the session starts (--set, a case's given
// registers): on the panel's own areas they are the start, not changes of the session's.
RegisterWrite write_registers(RegisterBank& registers, ModbusAreas& devices, const RegisterSet& set,
                              WriteTime when = WriteTime::kDuringTheSession);

}  // namespace panelsim

#endif
