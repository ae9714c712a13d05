/*
 * Turns the [modbus.NAME] tables into ModbusDevice values, and an area's modbus table into a
 * binding that names one of them, so the devices must be read first and passed in. A device's
 * transport is settled before its other keys, because it decides which keys the table may hold and
 * which are read. Bounds and defaults come from the key rows. Problems go to r.fail with the node
 * to point at, and the code after such a call relies on it not returning.
 */
#include "panelsim/project/modbus_device.h"

#include <algorithm>
#include <utility>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"

namespace panelsim {
namespace {

// Looking up a key without a row throws std::logic_error, so a key renamed in the table must also
// be renamed in the literals used below.
const KeyRows kDeviceKeys = kModbusDeviceKeys;

// "host and port", "serial, baud, parity, data_bits and stop_bits"
std::string own_keys(std::string_view transport) {
  std::vector<std::string_view> own;
  for (const KeyRow& row : kDeviceKeys) {
    // Rows common to both kinds have an empty variant and are left out: the message lists what
    // sets this transport apart.
    if (row.variant == transport) own.push_back(row.key);
  }
  std::string list;
  for (size_t i = 0; i < own.size(); ++i) {
    // With five keys, the second to fourth follow a comma and the fifth follows " and ". With two,
    // the second is already the last, so no comma appears.
    list += (i == 0 ? "" : i + 1 == own.size() ? " and " : ", ") + std::string(own[i]);
  }
  return list;
}

void check_keys(const TomlReader& r, const toml::table& t, const std::string& section, std::string_view transport) {
  const std::string_view other = transport == "tcp" ? "rtu" : "tcp";
  for (const auto& [key, value] : t) {
    const KeyRow* row = nullptr;
    for (const KeyRow& candidate : kDeviceKeys) {
      if (candidate.key == key.str()) row = &candidate;
    }
    // A key that is valid for the other transport gets a message saying so: baud in a tcp device
    // is named as a key of rtu devices. This must run before only_keys, which is not given the
    // other transport's keys and would refuse it as one it does not take.
    if (row != nullptr && row->variant == other) {
      r.fail(value, section + ": '" + std::string(key.str()) + "' is a key of " + std::string(other) +
                        " devices; a " + std::string(transport) + " device takes " + own_keys(transport));
    }
  }
  r.only_keys(t, section, kDeviceKeys.keys_of(transport));
}

// Reads a required text that later messages can quote as it stands: present, not empty and passed
// by shows_plainly. The row's doc line serves as the hint when the key is missing.
std::string plain_text(const TomlReader& r, const toml::table& t, const char* key,
                       const std::string& section, const std::string& what) {
  const toml::node& node = r.required(t, t, key, section, std::string(kDeviceKeys[key].doc));
  const std::string text = r.string(node, what);
  if (text.empty()) r.fail(node, what + " must not be empty");
  if (!shows_plainly(text)) {
    r.fail(node, what + " " + input_excerpt(text) + " holds a control character, a quote or a "
                 "backslash, or is longer than " + std::to_string(kExcerptCharacters) + " characters");
  }
  return text;
}

ModbusDevice read_device(const TomlReader& r, const std::string& name, const toml::node& node) {
  ModbusDevice device;
  device.name = name;
  device.where = node.source();
  const std::string section = "[modbus." + name + "]";
  const std::string what = "modbus." + name;
  // as_table gives null for anything but a table, so this test must come before the dereference
  // below.
  if (!node.is_table()) r.fail(node, "device '" + name + "' must be a table " + section);
  const toml::table& t = *node.as_table();
  // A section made only of dotted keys has no place of its own: point at its first key.
  if (device.where.begin.line == 0 && !t.empty()) device.where = t.cbegin()->second.source();
  // This goes before read_choice for the sake of the wording: a missing transport is reported
  // against "[modbus.plc]", with brackets, while the readers below are given "modbus.plc" to build
  // names such as modbus.plc.port.
  require_key(r, t, section, kDeviceKeys["transport"]);
  const std::string transport = read_choice(r, t, what, kDeviceKeys["transport"]);
  device.transport = transport == "tcp" ? ModbusTransport::kTcp : ModbusTransport::kRtu;
  // Keys are checked before they are read, so a tcp device that has serial but no host hears about
  // the misplaced serial, not about the missing host.
  check_keys(r, t, section, transport);
  const KeyRow& unit = kDeviceKeys["unit"];
  if (device.transport == ModbusTransport::kTcp) {
    device.host = plain_text(r, t, "host", section, what + ".host");
    device.port = static_cast<int>(read_integer(r, t, what, kDeviceKeys["port"]));
    // The upper bound is widened to let kTcpUnitIgnored through, which also admits the values
    // between unit.highest and it. The test below refuses those, leaving lowest..highest and the
    // one special value. An rtu device is read with the row's plain bounds.
    device.unit = static_cast<int>(read_integer(r, t, what, unit, unit.lowest, kTcpUnitIgnored));
    if (device.unit > unit.highest && device.unit < kTcpUnitIgnored) {
      r.fail(*t.get("unit"), what + ".unit = " + std::to_string(device.unit) + " is outside " +
                                 std::to_string(unit.lowest) + ".." + std::to_string(unit.highest) + " (or " +
                                 std::to_string(kTcpUnitIgnored) + ", the unit of a tcp device that ignores it)");
    }
  } else {
    device.serial = plain_text(r, t, "serial", section, what + ".serial");
    device.baud = static_cast<int>(read_integer(r, t, what, kDeviceKeys["baud"]));
    const std::string parity = read_choice(r, t, what, kDeviceKeys["parity"]);
    // The last arm takes whatever is left, so a parity added to the row's choices needs an arm of
    // its own here.
    device.parity = parity == "even" ? 'E' : parity == "odd" ? 'O' : 'N';
    device.data_bits = static_cast<int>(read_integer(r, t, what, kDeviceKeys["data_bits"]));
    device.stop_bits = static_cast<int>(read_integer(r, t, what, kDeviceKeys["stop_bits"]));
    device.unit = static_cast<int>(read_integer(r, t, what, unit));
  }
  device.timeout_ms = static_cast<int>(read_integer(r, t, what, kDeviceKeys["timeout_ms"]));
  device.poll_ms = static_cast<int>(read_integer(r, t, what, kDeviceKeys["poll_ms"]));
  return device;
}

}  // namespace

// The path is a shared pointer that is null when the parser was given no file name; the place then
// starts with a colon, as in ":4:1".
std::string place_of(const ModbusDevice& device) {
  const std::string file = device.where.path ? *device.where.path : std::string();
  return file + ":" + std::to_string(device.where.begin.line) + ":" +
         std::to_string(device.where.begin.column);
}

std::vector<ModbusDevice> read_modbus_devices(const TomlReader& r, const toml::table& root) {
  std::vector<ModbusDevice> devices;
  const toml::node* node = root.get("modbus");
  // A project without the key simply has no devices, which is no error.
  if (node == nullptr) return devices;
  if (!node->is_table()) r.fail(*node, "modbus must be written as [modbus.NAME] sections, one a device");
  for (const auto& [key, value] : *node->as_table()) {
    const std::string name(key.str());
    // The name is checked before read_device because that puts it unescaped into the section and
    // key names of its messages.
    if (name.empty() || !shows_plainly(name)) {
      r.fail(value, "the device name " + input_excerpt(name) + " is empty, holds a control character, "
                    "a quote or a backslash, or is longer than " + std::to_string(kExcerptCharacters) +
                    " characters");
    }
    devices.push_back(read_device(r, name, value));
  }
  // A TOML table keeps its keys sorted: put the devices back in the order of the file.
  std::stable_sort(devices.begin(), devices.end(), [](const ModbusDevice& a, const ModbusDevice& b) {
    // Line and column are compared as a pair, so devices written on one line, as in an inline
    // table, also keep their order.
    return std::pair(a.where.begin.line, a.where.begin.column) < std::pair(b.where.begin.line, b.where.begin.column);
  });
  return devices;
}

// The result points into the vector, so it is lost when the vector grows or goes away. Null means
// no such name.
const ModbusDevice* find_modbus_device(const std::vector<ModbusDevice>& devices, const std::string& name) {
  for (const ModbusDevice& device : devices) {
    if (device.name == name) return &device;
  }
  return nullptr;
}

AreaModbusBinding read_area_modbus_binding(const TomlReader& r, const toml::node& node,
                                           const std::string& where, uint32_t element_size,
                                           uint32_t element_count,
                                           const std::vector<ModbusDevice>& devices) {
  const std::string what = where + ".modbus";
  const toml::table& t = r.table(node, what);
  const KeyRows keys = kAreaModbusKeys;
  r.only_keys(t, what, keys.keys());
  AreaModbusBinding binding;
  const toml::node& device = r.required(t, node, "device", what, std::string(keys["device"].doc));
  binding.device = r.string(device, what + ".device");
  // The name is resolved here only to refuse an unknown one; the binding keeps the name, not a
  // pointer. With no devices at all a near-name hint would be pointless, so the message says that
  // the project has none.
  if (find_modbus_device(devices, binding.device) == nullptr) {
    std::vector<std::string_view> names;
    for (const ModbusDevice& known : devices) names.push_back(known.name);
    r.fail(device, what + ": no device is named " + input_excerpt(binding.device) +
                       (names.empty() ? std::string(" (the project has no [modbus.NAME] section)")
                                      : did_you_mean(binding.device, names, "[modbus.", "]")));
  }
  const std::string table_name = read_choice(r, t, what, keys["table"]);
  const toml::node& table = *t.get("table");
  // Any name not matched becomes kDiscrete, so a new choice in the row needs its own arm.
  binding.table = table_name == "holding" ? ModbusTable::kHolding
                  : table_name == "input" ? ModbusTable::kInput
                  : table_name == "coils" ? ModbusTable::kCoils
                                          : ModbusTable::kDiscrete;
  // Element size 1 stands for bits and must go with a bit table: coils with size 2 and holding
  // with size 1 are both refused.
  if (is_bit_table(binding.table) ? element_size != 1 : element_size == 1) {
    r.fail(table, what + ".table = \"" + table_name + "\" holds " +
                      (is_bit_table(binding.table) ? "bits: its area needs element_size = 1"
                                                   : "16-bit registers: its area needs element_size = 2 or 4") +
                      ", not " + std::to_string(element_size));
  }
  // The cast keeps the value only while the row's range stays within 0..65535.
  binding.first = static_cast<uint16_t>(read_integer(r, t, what, keys["first"]));
  // The last address used, counted in 64 bits so that a large element count cannot wrap around and
  // pass. At two addresses an element, 3 elements from 65530 end at 65535 and fit, while 4 end at
  // 65537 and are refused.
  const uint64_t last = binding.first +
                        uint64_t{element_count} * addresses_per_element(binding.table, element_size) - 1;
  if (last > 65535) {
    // When first was left to its default there is no node for it, so the message points at the
    // whole modbus table.
    r.fail(t.get("first") != nullptr ? *t.get("first") : node,
           where + " runs past address 65535 of its device: " + std::to_string(element_count) +
               " elements from address " + std::to_string(binding.first) + " end at " + std::to_string(last));
  }
  return binding;
}

}  // namespace panelsim
