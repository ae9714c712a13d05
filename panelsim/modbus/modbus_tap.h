#ifndef PANELSIM_MODBUS_MODBUS_TAP_H
#define PANELSIM_MODBUS_MODBUS_TAP_H

// Hears each request that a Modbus link made to its device, once it ended: a recording of the
// session keeps what the device answered and what it was sent. A transfer split into several
// requests is heard once per request, as sent.

#include <cstddef>
#include <cstdint>
#include <string>

#include "panelsim/registers/area_binding.h"

namespace panelsim {

struct ModbusTransfer {
  const std::string& device;  // the [modbus.NAME] key
  ModbusTable table;
  uint16_t address;
  size_t count;               // registers or bits
  bool write;
  uint8_t function;           // the request's function code
  // The values read (only when `code` is kOk) or sent, `count` of them; one of the two is set,
  // as the table holds registers or bits (one byte each, 0 or 1). Valid during the call only.
  const uint16_t* registers;
  const uint8_t* bits;
  int32_t code;               // kOk, or the error code of the request
};

class ModbusTap {
 public:
  virtual void on_transfer(const ModbusTransfer& transfer) = 0;

 protected:
  ~ModbusTap() = default;
};

}  // namespace panelsim

#endif
