#include "panelsim/session/register_write.h"

#include <algorithm>
#include <cstddef>
#include <vector>


namespace panelsim {

namespace {

// "area 'HR' lives on Modbus device plc (127.0.0.1:1502): the write failed with code 80
// kModbusNoConnection (Connection refused); nothing was stored".
std::string device_write_problem(ModbusAreas& devices, const RegisterArea& area, int32_t code, bool partly) {
  const ModbusLink* link = devices.link(area.modbus->device);
  std::string message = "area '" + area.name + "' lives on Modbus device " +
                        (link != nullptr ? link->described() : area.modbus->device) + ": the write failed with " +
                        error_code_text(code);
  // Nothing was sent to a read-only table: the link's words are of an earlier failure.
  if (code != kModbusReadOnly && link != nullptr && !link->last_problem().empty()) {
    message += " (" + link->last_problem() + ")";
  }
  // The link's words name the registers that reached the device; the copy holds just those.
  message += partly ? "; the panel's copy holds what reached the device" : "; nothing was stored";
  return message;
}

}  // namespace

RegisterWrite write_registers(RegisterBank& registers, ModbusAreas& devices, const RegisterSet& set, WriteTime when) {
  RegisterWrite outcome;
  RegisterArea* area = registers.find(set.area);
  if (area == nullptr) {
    outcome.problem = apply_register_set(registers, set);  // says that the project has no such area
    return outcome;
  }
  // The values are made in place, taken out, and the bytes they replaced put back: then they
  // are written as one, or not at all when one does not fit.
  // In 64 bits: an index near 2^32 times the element size overflows the panel's 32-bit size_t.
  const uint64_t size = area->bytes.size();
  const auto offset = static_cast<size_t>(std::min<uint64_t>(uint64_t{set.index} * area->element_size, size));
  const auto length =
      static_cast<size_t>(std::min<uint64_t>(uint64_t{set.values.size()} * area->element_size, size - offset));
  const auto range = area->bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  const std::vector<uint8_t> before(range, range + static_cast<std::ptrdiff_t>(length));
  outcome.problem = apply_register_set(registers, set);
  const std::vector<uint8_t> made(range, range + static_cast<std::ptrdiff_t>(length));
  std::copy(before.begin(), before.end(), range);
  if (!outcome.problem.empty()) return outcome;

  bool partly = false;
  const int32_t code = write_area(devices, *area, offset, made.data(), length, when, &partly);
  outcome.stored = code == kOk || partly;
  if (code != kOk) {
    outcome.device_code = code;
    outcome.problem = device_write_problem(devices, *area, code, partly);
  }
  return outcome;
}

}  // namespace panelsim
