#ifndef PANELSIM_MODBUS_AREA_WRITE_H
#define PANELSIM_MODBUS_AREA_WRITE_H

// Where a write into a register area goes, one rule for every writer (a macro's "SetMem", --set,
// --at, a scenario step, the live view): the values of an area bound to a Modbus device are the
// device's, so the write goes to the device and the panel's copy takes what reached it
// (ModbusAreas::write, which refuses an input-register or discrete-input area, sending nothing);
// the panel's own area takes it in its copy, through its journal: a change of the session's,
// unless the values are where the session starts (given before it: --set, a case's registers).

#include <cstddef>
#include <cstdint>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/modbus_areas.h"
#include "panelsim/registers/bulk_copy.h"
#include "panelsim/registers/register_bank.h"

namespace panelsim {

// When a write comes, for the journal of the panel's own areas.
enum class WriteTime { kDuringTheSession, kBeforeTheStart };

// Writes `count` bytes from `from` at `offset` of `area`. kOk, or the device's code; `partly`,
// when given, tells whether a device write that failed had reached the device (and the copy) in
// part.
inline int32_t write_area(ModbusAreas& devices, RegisterArea& area, size_t offset, const uint8_t* from, size_t count,
                          WriteTime when = WriteTime::kDuringTheSession, bool* partly = nullptr) {
  if (area.modbus) return devices.write(area, offset, from, count, partly);
  if (when == WriteTime::kDuringTheSession) area.journal.before_write(area.bytes, offset, from, count);
  copy_register_bytes(area.bytes.data() + offset, from, count);
  if (partly != nullptr) *partly = false;
  return kOk;
}

}  // namespace panelsim

#endif
