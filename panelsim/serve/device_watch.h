#ifndef PANELSIM_SERVE_DEVICE_WATCH_H
#define PANELSIM_SERVE_DEVICE_WATCH_H

// The ranges of device areas that the live view watches, read from their Modbus devices at each
// device's poll_ms on the session thread, and whether each device answers. A device that fails
// is tried again after a back-off (panelsim/modbus/device_back_off.h), so that a device that is
// gone takes little of the session's time; each change of its state (failing, answering again)
// is one notice, not one per poll.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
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

  // Reads the watched ranges of every device that is due into the areas' bytes; `session_ms`
  // is the session's time. Returns the notices of the devices whose state changed (DEVICE, see
  // state_json()).
  std::vector<nlohmann::json> poll_due(Simulator& simulator, Clock::time_point now, int64_t session_ms);
  // The result of a request to the device made elsewhere (a write): its notice when the device's
  // state changed, else null. A failure starts the back-off as a failed poll does.
  nlohmann::json note(Simulator& simulator, const std::string& device, int32_t code, Clock::time_point now,
                      int64_t session_ms);
  // When a poll is due next (Clock::time_point::max(): none is watched).
  Clock::time_point next_due() const;
  // [DEVICE...]: {"device", "address", "answering": true | false | null (not tried yet),
  // "code", "code_name", "problem", "text"}, one for each device of the project.
  nlohmann::json state_json() const;

  // What the live view knows of a device's values, for their quality (value_quality.h).
  struct Freshness {
    bool answering = false;         // the last poll or write was answered
    bool asked = false;             // it has been polled or written since the start
    int32_t code = 0;               // of the failure, while it does not answer
    std::string problem;
    int64_t failing_since_ms = -1;  // the first failed request of the failure, in session time
    int64_t answered_ms = -1;       // the last answered request, in session time
  };
  // The device named `device`, or nothing when the project has none of that name.
  std::optional<Freshness> freshness(const std::string& device) const;
  // Whether element `index` of area `area_index` (of `element_size` bytes) is in a watched range,
  // and whether that range has been read since it was watched.
  enum class Watched { kNo, kNotReadYet, kRead };
  Watched watched(size_t area_index, uint32_t index, uint32_t element_size) const;
  // The devices whose watched ranges were read for the first time since the last call: their
  // values became fresh, whether or not they changed.
  std::vector<std::string> take_newly_read();
  // The watched ranges of `device` as [area index, first element, count], for their quality.
  std::vector<std::array<uint32_t, 3>> watched_ranges(const std::string& device,
                                                      const std::vector<RegisterArea>& areas) const;

 private:
  struct Range {
    size_t area = 0;
    size_t first_byte = 0;
    size_t byte_count = 0;
    bool read = false;  // since it was watched (a range merged with a new one is read anew)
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
    int64_t failing_since_ms = -1;  // session time, as Freshness says
    int64_t answered_ms = -1;
    bool newly_read = false;       // a range was read for the first time
  };

  Device* find(const std::string& name);
  // Records the outcome of a request to `device`; true when its state changed.
  bool record(Device& device, int32_t code, const std::string& problem, Clock::time_point now, int64_t session_ms);
  nlohmann::json device_json(const Device& device) const;

  std::vector<Device> devices_;
};

}  // namespace panelsim::serve

#endif
