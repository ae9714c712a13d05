#ifndef PANELSIM_SERVE_DEVICE_WATCH_H
#define PANELSIM_SERVE_DEVICE_WATCH_H

// The ranges of device areas that the live view watches, read from their Modbus devices at each
// device's poll_ms on the session thread, and whether each device answers. A device that fails
// is tried again after a back-off (panelsim/modbus/device_back_off.h), so that a device that is
// gone takes little of the session's time; each change of its state (failing, answering again)
// is one notice, not one per poll.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panelsim/modbus/modbus_areas.h"
#include "panelsim/project/modbus_device.h"
#include "panelsim/session/simulator.h"

namespace panelsim::serve {

class DeviceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // The project's devices, as the session's links name them.
  explicit DeviceWatch(const ModbusAreas& links);

  // Watches elements [first, first + count) of area `area` (an index of the bank, bound to a
  // device); its device is polled at the next turn. A range watched already changes nothing.
  void watch(const RegisterArea& area, size_t area_index, uint32_t first, uint32_t count);
  // Ends every watch (nobody looks any more); the devices' states are kept.
  void clear();

  // Reads the watched ranges of every device that is due into the areas' bytes. Returns the
  // notices of the devices whose state changed (DEVICE, see state_json()).
  std::vector<nlohmann::json> poll_due(Simulator& simulator, Clock::time_point now);
  // The result of a request to the device made elsewhere (a write): its notice when the device's
  // state changed, else null. A failure starts the back-off as a failed poll does.
  nlohmann::json note(Simulator& simulator, const std::string& device, int32_t code, Clock::time_point now);
  // When a poll is due next (Clock::time_point::max(): none is watched).
  Clock::time_point next_due() const;
  // [DEVICE...]: {"device", "address", "answering": true | false | null (not tried yet),
  // "code", "code_name", "problem", "text"}, one for each device of the project.
  nlohmann::json state_json() const;

 private:
  struct Range {
    size_t area = 0;
    size_t first_byte = 0;
    size_t byte_count = 0;
  };
  enum class Answering { kUnknown, kYes, kNo };
  struct Device {
    ModbusDevice settings;
    std::string address;           // as messages name it: "plc (127.0.0.1:1502)"
    std::vector<Range> ranges;     // merged: none overlaps or touches another of its area
    Clock::time_point due{};
    Answering answering = Answering::kUnknown;
    uint32_t failures = 0;         // in a row
    bool again = false;            // answering after it had failed
    int32_t code = 0;              // of the last failure
    std::string problem;           // libmodbus's words for it
  };

  Device* find(const std::string& name);
  // Records the outcome of a request to `device`; true when its state changed.
  bool record(Device& device, int32_t code, const std::string& problem, Clock::time_point now);
  nlohmann::json device_json(const Device& device) const;

  std::vector<Device> devices_;
};

}  // namespace panelsim::serve

#endif
