#ifndef PANELSIM_MODBUS_DEVICE_BACK_OFF_H
#define PANELSIM_MODBUS_DEVICE_BACK_OFF_H

// How long a Modbus device that keeps failing waits for its next try, for everything that polls
// a device (the live view's watch, the triggers' polls): its timeout_ms, doubled at each failure
// in a row up to ten times it, never shorter than its poll_ms. A device that is gone then takes
// little of the session's time.

#include <chrono>
#include <cstdint>

#include "panelsim/project/modbus_device.h"

namespace panelsim {

// The wait after `failures` (1 or more) failed tries in a row.
std::chrono::milliseconds device_back_off(const ModbusDevice& device, uint32_t failures);

}  // namespace panelsim

#endif
