#ifndef PANELSIM_PROJECT_MODBUS_DEVICE_H
#define PANELSIM_PROJECT_MODBUS_DEVICE_H

// The Modbus devices that a project talks to ([modbus.NAME] sections) and the binding of an area
// to one of their tables (`modbus = { device, table, first }` in an [[area]]). The format and
// its checks are described in docs/panelsim.md, "Modbus devices".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "panelsim/registers/area_binding.h"
#include "panelsim/project/toml_reader.h"

namespace panelsim {

enum class ModbusTransport { kTcp, kRtu };

struct ModbusDevice {
  std::string name;                   // the key under [modbus]
  ModbusTransport transport = ModbusTransport::kTcp;
  // tcp
  std::string host;
  int port = 502;
  // rtu
  std::string serial;                 // the serial device's path
  int baud = 19200;
  char parity = 'N';                  // 'N', 'E' or 'O'
  int data_bits = 8;
  int stop_bits = 1;
  int unit = 1;                       // the slave (unit) id of the requests
  int timeout_ms = 500;               // how long a request may take, to its answer's last byte
  int poll_ms = 100;                  // how often triggers and the live view read its areas
  toml::source_region where;          // the section, for messages
};

// "file:line:column" of the device's section.
std::string place_of(const ModbusDevice& device);

// Reads every [modbus.NAME] section of `root`, in file order.
std::vector<ModbusDevice> read_modbus_devices(const TomlReader& r, const toml::table& root);

// Reads an area's `modbus` value at `node`; `where` names the area ("area 'HR'"). The binding must
// name a device of `devices`, a table that holds elements of `element_size` bytes, and fit
// `element_count` elements below address 65536.
AreaModbusBinding read_area_modbus_binding(const TomlReader& r, const toml::node& node,
                                           const std::string& where, uint32_t element_size,
                                           uint32_t element_count,
                                           const std::vector<ModbusDevice>& devices);

// The device of `devices` that `name` names, or nullptr.
const ModbusDevice* find_modbus_device(const std::vector<ModbusDevice>& devices, const std::string& name);

// How many registers or bits one element of an area of `element_size` bytes covers on its table.
inline uint32_t addresses_per_element(ModbusTable table, uint32_t element_size) {
  return is_bit_table(table) ? 1 : element_size / 2;
}

}  // namespace panelsim

#endif
