#ifndef PANELSIM_REGISTERS_AREA_BINDING_H
#define PANELSIM_REGISTERS_AREA_BINDING_H

// Where an area's values live when they are not the panel's own: a run of one table of a Modbus
// device that the project file names ([modbus.NAME], panelsim/project/modbus_device.h).

#include <cstdint>
#include <string>

namespace panelsim {

// The four tables of a Modbus device. Registers are 16 bits (an area element of 2 or 4 bytes),
// coils and discrete inputs one bit (an element of 1 byte, 0 or 1); input registers and discrete
// inputs are read-only.
enum class ModbusTable { kHolding, kInput, kCoils, kDiscrete };

struct AreaModbusBinding {
  std::string device;       // the key of its [modbus.NAME] section
  ModbusTable table = ModbusTable::kHolding;
  uint16_t first = 0;       // the device address of element 0
};

inline bool is_bit_table(ModbusTable table) {
  return table == ModbusTable::kCoils || table == ModbusTable::kDiscrete;
}
// The table's name in project and scenario files.
inline const char* modbus_table_name(ModbusTable table) {
  switch (table) {
    case ModbusTable::kHolding: return "holding";
    case ModbusTable::kInput: return "input";
    case ModbusTable::kCoils: return "coils";
    case ModbusTable::kDiscrete: return "discrete";
  }
  return "holding";
}
inline bool is_read_only_table(ModbusTable table) {
  return table == ModbusTable::kInput || table == ModbusTable::kDiscrete;
}

}  // namespace panelsim

#endif
