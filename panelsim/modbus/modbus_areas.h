#ifndef PANELSIM_MODBUS_AREAS_H
#define PANELSIM_MODBUS_AREAS_H

// The register areas that live on the project's Modbus devices, as the variable requests, the
// triggers and the live view reach them. An area's `bytes` are the panel's copy of the device's
// values (register_image.h gives the mapping): a read brings the range it covers up to date, a
// write reaches the device first and the copy after. A read that fails leaves the copy as it
// was; a write split over several requests whose later part fails leaves its earlier parts on
// the device, and in the copy. The area's journal hears both, so that the summary's old values
// are what the session first read from the device. panelsim connects to the devices the project
// names and to nothing else; nothing listens.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panelsim/modbus/modbus_link.h"
#include "panelsim/project/modbus_device.h"
#include "panelsim/registers/register_bank.h"

namespace panelsim {

class ModbusAreas {
 public:
  // One link a device; none is opened before a request needs it.
  explicit ModbusAreas(const std::vector<ModbusDevice>& devices);

  // Reads bytes [first_byte, first_byte + byte_count) of `area` (bound to a device) from the
  // device into `area.bytes`: the whole registers or bits that the range covers. kOk or the code.
  int32_t read(RegisterArea& area, size_t first_byte, size_t byte_count);
  // Writes `byte_count` bytes from `from` at `first_byte` of `area` to the device, then into
  // `area.bytes` (the journal records what they replace), as far as they reached the device. A
  // range that covers part of a register reads that register first, to keep its other byte. A
  // bit table keeps 0 or 1 for each byte. kModbusReadOnly, sending nothing, for an input or
  // discrete-input area. `partly`, when given, tells whether a write that failed had reached the
  // device (and the copy) in part.
  int32_t write(RegisterArea& area, size_t first_byte, const uint8_t* from, size_t byte_count,
                bool* partly = nullptr);

  // For the live view and the triggers: reads the whole of `area` and appends to `changed` the
  // index of every element whose bytes differ from the copy's before. kOk or the code; on
  // failure nothing is appended and the copy stays as it was.
  int32_t poll(RegisterArea& area, std::vector<uint32_t>* changed);

  // `tap` (may be null) hears every request of every link from now on (modbus_tap.h).
  void set_tap(ModbusTap* tap) {
    for (const auto& link : links_) link->set_tap(tap);
  }

  // The link of the device named `name`, or nullptr.
  ModbusLink* link(const std::string& name);
  const std::vector<std::unique_ptr<ModbusLink>>& links() const { return links_; }

 private:
  std::vector<std::unique_ptr<ModbusLink>> links_;
};

}  // namespace panelsim

#endif
