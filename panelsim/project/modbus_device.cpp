/*
 * Turns the [modbus.NAME] sections of a project into ModbusDevice values and checks an area's
 * binding against them. Devices have to be read first, since a binding is looked up by name in the
 * finished list. Problems are reported through TomlReader::fail with the node at fault, and the
 * code after such a call counts on it not returning. Text that goes into messages, such as names,
 * hosts and serial paths, must show plainly.
 */
#include "panelsim/project/modbus_device.h"

#include <algorithm>
#include <utility>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"

namespace panelsim {
namespace {

// Kept apart by transport so that check_keys can tell a key of the other transport from a misspelt
// one.
const std::vector<std::string_view> kTcpKeys = {"host", "port"};
const std::vector<std::string_view> kRtuKeys = {"serial", "baud", "parity", "data_bits", "stop_bits"};
const std::vector<std::string_view> kCommonKeys = {"transport", "unit", "timeout_ms", "poll_ms"};

// The rates that a serial line can be set to.
constexpr int kBauds[] = {300,    600,    1200,   2400,   4800,   9600,    19200,  38400,
                          57600,  115200, 230400, 460800, 500000, 576000,  921600, 1000000};

bool among(const std::vector<std::string_view>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Looks for keys of the other transport before the general check, so that "baud" in a tcp device
// is answered with what tcp devices take rather than as an unknown key. What remains must be a
// common key or one of the device's own transport.
void check_keys(const TomlReader& r, const toml::table& t, const std::string& section, bool tcp) {
  const std::vector<std::string_view>& own = tcp ? kTcpKeys : kRtuKeys;
  const std::vector<std::string_view>& other = tcp ? kRtuKeys : kTcpKeys;
  for (const auto& [key, value] : t) {
    if (among(other, key.str())) {
      r.fail(value, section + ": '" + std::string(key.str()) + "' is a key of " +
                        (tcp ? "rtu" : "tcp") + " devices; a " + (tcp ? "tcp" : "rtu") +
                        " device takes " + (tcp ? "host and port" : "serial, baud, parity, data_bits and stop_bits"));
    }
  }
  std::vector<std::string_view> known = kCommonKeys;
  known.insert(known.end(), own.begin(), own.end());
  r.only_keys(t, section, known);
}

// Reads a required string that is later shown in messages. The node is kept beside its text so
// that each complaint points at the value itself; a missing key is reported with the hint.
std::string plain_text(const TomlReader& r, const toml::table& t, const char* key,
                       const std::string& section, const std::string& what, const std::string& hint) {
  const toml::node& node = r.required(t, t, key, section, hint);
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
  // Two spellings of the same device: for "plc", the section is [modbus.plc] and the prefix of its
  // values is modbus.plc, as in modbus.plc.port.
  const std::string section = "[modbus." + name + "]";
  const std::string what = "modbus." + name;
  if (!node.is_table()) r.fail(node, "device '" + name + "' must be a table " + section);
  const toml::table& t = *node.as_table();
  // A section made only of dotted keys has no place of its own: point at its first key.
  if (device.where.begin.line == 0 && !t.empty()) device.where = t.cbegin()->second.source();
  // Read before the other keys, because it decides which of them are allowed and which branch
  // below reads them.
  device.transport = r.choice<ModbusTransport>(r.required(t, t, "transport", section, "\"tcp\" or \"rtu\""),
                                               what + ".transport",
                                               {{"tcp", ModbusTransport::kTcp}, {"rtu", ModbusTransport::kRtu}});
  const bool tcp = device.transport == ModbusTransport::kTcp;
  check_keys(r, t, section, tcp);
  if (tcp) {
    device.host = plain_text(r, t, "host", section, what + ".host", "the controller's name or address");
    // The last three numbers are the default, the lowest and the highest value. The range fits an
    // int, so the cast loses nothing; the same holds for the reads below.
    device.port = static_cast<int>(r.integer_at(t, "port", what + ".port", 502, 1, 65535));
    device.unit = static_cast<int>(r.integer_at(t, "unit", what + ".unit", 1, 0, 255));
    // The range 0 to 255 lets 248 to 254 through, so they are refused here. The default of 1 never
    // gets this far, so the key is present when its node is dereferenced.
    if (device.unit > 247 && device.unit < 255) {
      r.fail(*t.get("unit"), what + ".unit = " + std::to_string(device.unit) +
                                 " is outside 0..247 (or 255, the unit of a tcp device that ignores it)");
    }
  } else {
    device.serial = plain_text(r, t, "serial", section, what + ".serial", "the path of the serial device");
    device.baud = static_cast<int>(r.integer_at(t, "baud", what + ".baud", 19200, 1, 4000000));
    // The range above only bounds the number; the rate must also be in the table. 19200 is in it,
    // so a failure means that the key was written and its node exists.
    if (std::find(std::begin(kBauds), std::end(kBauds), device.baud) == std::end(kBauds)) {
      std::string list;
      for (const int baud : kBauds) list += (list.empty() ? "" : ", ") + std::to_string(baud);
      r.fail(*t.get("baud"), what + ".baud = " + std::to_string(device.baud) + " is not one of " + list);
    }
    // Without the key, the device keeps the 'N' it was constructed with.
    if (const toml::node* parity = t.get("parity")) {
      device.parity = r.choice<char>(*parity, what + ".parity", {{"none", 'N'}, {"even", 'E'}, {"odd", 'O'}});
    }
    device.data_bits = static_cast<int>(r.integer_at(t, "data_bits", what + ".data_bits", 8, 5, 8));
    device.stop_bits = static_cast<int>(r.integer_at(t, "stop_bits", what + ".stop_bits", 1, 1, 2));
    // Unlike tcp, a serial device may not use 255.
    device.unit = static_cast<int>(r.integer_at(t, "unit", what + ".unit", 1, 0, 247));
  }
  device.timeout_ms = static_cast<int>(r.integer_at(t, "timeout_ms", what + ".timeout_ms", 500, 1, 60000));
  device.poll_ms = static_cast<int>(r.integer_at(t, "poll_ms", what + ".poll_ms", 100, 1, 3600000));
  return device;
}

}  // namespace

std::string place_of(const ModbusDevice& device) {
  // The source path is a shared pointer that may be null; the place then starts with the colon.
  const std::string file = device.where.path ? *device.where.path : std::string();
  return file + ":" + std::to_string(device.where.begin.line) + ":" +
         std::to_string(device.where.begin.column);
}

std::vector<ModbusDevice> read_modbus_devices(const TomlReader& r, const toml::table& root) {
  std::vector<ModbusDevice> devices;
  const toml::node* node = root.get("modbus");
  // A project without Modbus is valid and gives an empty list.
  if (node == nullptr) return devices;
  if (!node->is_table()) r.fail(*node, "modbus must be written as [modbus.NAME] sections, one a device");
  for (const auto& [key, value] : *node->as_table()) {
    const std::string name(key.str());
    // Checked before read_device, which builds the section name and its messages from it. TOML
    // allows a quoted key to be empty.
    if (name.empty() || !shows_plainly(name)) {
      r.fail(value, "the device name " + input_excerpt(name) + " is empty, holds a control character, "
                    "a quote or a backslash, or is longer than " + std::to_string(kExcerptCharacters) +
                    " characters");
    }
    devices.push_back(read_device(r, name, value));
  }
  // A TOML table keeps its keys sorted: put the devices back in the order of the file.
  std::stable_sort(devices.begin(), devices.end(), [](const ModbusDevice& a, const ModbusDevice& b) {
    // Line first, then column, so two devices written inline on one line keep their order too.
    // This uses the place that read_device corrected for dotted keys.
    return std::pair(a.where.begin.line, a.where.begin.column) < std::pair(b.where.begin.line, b.where.begin.column);
  });
  return devices;
}

const ModbusDevice* find_modbus_device(const std::vector<ModbusDevice>& devices, const std::string& name) {
  for (const ModbusDevice& device : devices) {
    // The pointer leads into the caller's vector and is good only until that vector changes or
    // goes away.
    if (device.name == name) return &device;
  }
  return nullptr;
}

// Checks run from the device to the table to the address range, as the last needs the table to
// know how many addresses an element covers.
AreaModbusBinding read_area_modbus_binding(const TomlReader& r, const toml::node& node,
                                           const std::string& where, uint32_t element_size,
                                           uint32_t element_count,
                                           const std::vector<ModbusDevice>& devices) {
  const std::string what = where + ".modbus";
  const toml::table& t = r.table(node, what);
  r.only_keys(t, what, {"device", "table", "first"});
  AreaModbusBinding binding;
  const toml::node& device = r.required(t, node, "device", what, "the name of a [modbus.NAME] section");
  binding.device = r.string(device, what + ".device");
  if (find_modbus_device(devices, binding.device) == nullptr) {
    std::vector<std::string_view> names;
    // The views refer to the names inside the devices, which outlive this list.
    for (const ModbusDevice& known : devices) names.push_back(known.name);
    r.fail(device, what + ": no device is named " + input_excerpt(binding.device) +
                       (names.empty() ? std::string(" (the project has no [modbus.NAME] section)")
                                      : did_you_mean(binding.device, names, "[modbus.", "]")));
  }
  const toml::node& table = r.required(t, node, "table", what, "holding, input, coils or discrete");
  binding.table = r.choice<ModbusTable>(table, what + ".table",
                                        {{"holding", ModbusTable::kHolding},
                                         {"input", ModbusTable::kInput},
                                         {"coils", ModbusTable::kCoils},
                                         {"discrete", ModbusTable::kDiscrete}});
  // The choice above has already matched this node with one of four names, so it is a string.
  const std::string table_name = table.as_string()->get();
  // A bit table takes only elements of size 1 and a register table takes any but that: coils with
  // size 2 fail, and so does holding with size 1, while holding with size 4 passes.
  if (is_bit_table(binding.table) ? element_size != 1 : element_size == 1) {
    r.fail(table, what + ".table = \"" + table_name + "\" holds " +
                      (is_bit_table(binding.table) ? "bits: its area needs element_size = 1"
                                                   : "16-bit registers: its area needs element_size = 2 or 4") +
                      ", not " + std::to_string(element_size));
  }
  binding.first = static_cast<uint16_t>(r.integer_at(t, "first", what + ".first", 0, 0, 65535));
  // Computed in 64 bits so that a large element count cannot wrap round and seem to fit. Three
  // 4-byte elements from 65530 on a holding table cover 6 registers and end at 65535, which fits;
  // a fourth would end at 65537 and is refused.
  const uint64_t last = binding.first +
                        uint64_t{element_count} * addresses_per_element(binding.table, element_size) - 1;
  if (last > 65535) {
    // An area can be too long even from the default address 0, with no "first" to point at; the
    // message then points at the whole binding.
    r.fail(t.get("first") != nullptr ? *t.get("first") : node,
           where + " runs past address 65535 of its device: " + std::to_string(element_count) +
               " elements from address " + std::to_string(binding.first) + " end at " + std::to_string(last));
  }
  return binding;
}

}  // namespace panelsim
