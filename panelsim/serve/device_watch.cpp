/*
 * Keeps, for each Modbus device, the byte ranges being watched, the time of the next read and how
 * the device last answered. watch adds ranges and clear drops them; poll_due reads those of the
 * devices that are due, while note takes an outcome from the caller. Both pass the outcome to
 * record, which updates the state and schedules the next read, and they give a JSON notice only
 * when record reports a change. The other queries report this state, and take_newly_read also
 * resets the flag it reports.
 */
#include "panelsim/serve/device_watch.h"

#include <algorithm>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/device_back_off.h"

namespace panelsim::serve {

// The list of devices is built once, here, and keeps its length afterwards, so pointers from find
// stay valid.
DeviceWatch::DeviceWatch(const ModbusAreas& links) {
  for (const auto& link : links.links()) {
    Device device;
    device.settings = link->device();
    device.address = link->described();
    devices_.push_back(std::move(device));
  }
}

DeviceWatch::Device* DeviceWatch::find(const std::string& name) {
  for (Device& device : devices_) {
    if (device.settings.name == name) return &device;
  }
  return nullptr;
}

void DeviceWatch::watch(const RegisterArea& area, size_t area_index, uint32_t first, uint32_t count) {
  if (!area.modbus || count == 0) return;
  Device* device = find(area.modbus->device);
  if (device == nullptr) return;
  // Ranges are held in bytes, widened to size_t before multiplying so that a large element index
  // does not wrap at 32 bits.
  Range added{area_index, size_t{first} * area.element_size, size_t{count} * area.element_size, false};
  // Merged with the ranges of the area that it overlaps or touches, so that nothing is read twice.
  std::vector<Range> kept;
  bool covered = false;
  // `added` grows as it absorbs ranges: with 0..10 and 20..30 stored, adding 10..20 first gives
  // 0..20 and then 0..30. Kept ranges need no second look, because stored ranges are already apart
  // from each other and so from anything absorbed.
  for (const Range& range : device->ranges) {
    const bool apart = range.area != added.area || range.first_byte > added.first_byte + added.byte_count ||
                       added.first_byte > range.first_byte + range.byte_count;
    if (apart) {
      kept.push_back(range);
      continue;
    }
    const bool covers = range.first_byte <= added.first_byte &&
                        range.first_byte + range.byte_count >= added.first_byte + added.byte_count;
    covered = covered || covers;
    // Only a range that holds all of the new one passes on its read mark. After a partial overlap
    // the merged range counts as unread until the next successful poll, since part of it was never
    // fetched.
    if (covers) added.read = range.read;
    const size_t end = std::max(range.first_byte + range.byte_count, added.first_byte + added.byte_count);
    added.first_byte = std::min(range.first_byte, added.first_byte);
    added.byte_count = end - added.first_byte;
  }
  kept.push_back(added);
  device->ranges = std::move(kept);
  // A new range is read at the next turn, unless the device is waiting out a failure.
  if (!covered && device->answering != Answering::kNo) device->due = Clock::time_point{};
}

void DeviceWatch::clear() {
  // Only the ranges go. The failure count and due time stay, so a device waiting out a failure
  // still waits when it is watched again.
  for (Device& device : devices_) device.ranges.clear();
}

// Returns true when there is something to tell: the first answer, a recovery, the first failure,
// or a failure with another code. A repeated failure with the same code is silent even if its
// problem text differs.
bool DeviceWatch::record(Device& device, int32_t code, const std::string& problem, Clock::time_point now,
                         int64_t session_ms) {
  const Answering before = device.answering;
  const int32_t code_before = device.code;
  if (code == kOk) {
    device.answered_ms = session_ms;
    device.failing_since_ms = -1;
  } else if (before != Answering::kNo) {
    // Set only on the step into failure, so it keeps the start of the outage: failures at 1000 and
    // 3000 leave it at 1000. -1 means not failing.
    device.failing_since_ms = session_ms;
  }
  if (code == kOk) {
    // Once set, this stays set, and device_json says "answering again" for later answers too.
    if (before == Answering::kNo) device.again = true;
    device.answering = Answering::kYes;
    device.failures = 0;
    device.code = 0;
    device.problem.clear();
    device.due = now + std::chrono::milliseconds(device.settings.poll_ms);
    return before != Answering::kYes;
  }
  device.answering = Answering::kNo;
  // Counted before the back-off is asked for, so the first failure waits according to a count of
  // 1.
  ++device.failures;
  device.code = code;
  device.problem = problem;
  device.due = now + device_back_off(device.settings, device.failures);
  return before != Answering::kNo || code != code_before;
}

std::vector<nlohmann::json> DeviceWatch::poll_due(Simulator& simulator, Clock::time_point now, int64_t session_ms) {
  std::vector<nlohmann::json> notices;
  std::vector<RegisterArea>& areas = simulator.registers().areas();
  for (Device& device : devices_) {
    // A device without ranges is not polled, whatever its due time.
    if (device.ranges.empty() || device.due > now) continue;
    int32_t code = kOk;
    for (const Range& range : device.ranges) {
      code = simulator.modbus_areas().read(areas[range.area], range.first_byte, range.byte_count);
      if (code != kOk) break;  // the device's other ranges would fail the same way, each after its wait
    }
    // Ranges are marked only when all of them came through: if the second fails, the first keeps
    // its old mark although it was read. newly_read builds up over polls until take_newly_read
    // collects it.
    if (code == kOk) {
      for (Range& range : device.ranges) {
        device.newly_read = device.newly_read || !range.read;
        range.read = true;
      }
    }
    const ModbusLink* link = simulator.modbus_areas().link(device.settings.name);
    // The next poll counts from this one's end: a slow device is not asked again at once.
    if (record(device, code, link != nullptr ? link->last_problem() : "", Clock::now(), session_ms)) {
      notices.push_back(device_json(device));
    }
  }
  return notices;
}

// Returns a null JSON value when there is nothing to tell. The outcome counts like that of a poll:
// a success puts the next read off by poll_ms, and a failure starts the back-off.
nlohmann::json DeviceWatch::note(Simulator& simulator, const std::string& name, int32_t code, Clock::time_point now,
                                 int64_t session_ms) {
  Device* device = find(name);
  if (device == nullptr || code == kModbusReadOnly) return nullptr;  // nothing was sent
  const ModbusLink* link = simulator.modbus_areas().link(name);
  if (!record(*device, code, link != nullptr ? link->last_problem() : "", now, session_ms)) return nullptr;
  return device_json(*device);
}

DeviceWatch::Clock::time_point DeviceWatch::next_due() const {
  // With nothing watched the result stays at the largest time point, so adding a duration to it
  // would overflow.
  Clock::time_point due = Clock::time_point::max();
  for (const Device& device : devices_) {
    if (!device.ranges.empty()) due = std::min(due, device.due);
  }
  return due;
}

nlohmann::json DeviceWatch::device_json(const Device& device) const {
  std::string text = device.address + ": ";
  if (device.answering == Answering::kNo) {
    text += "not answering, " + error_code_text(device.code) + (device.problem.empty() ? "" : " (" + device.problem + ")");
  } else if (device.answering == Answering::kYes) {
    text += device.again ? "answering again" : "answering";
  } else {
    text += "not asked yet";
  }
  const char* name = device.code != 0 ? error_code_name(device.code) : nullptr;
  return {{"device", device.settings.name},
          {"address", device.address},
          {"answering", device.answering == Answering::kUnknown ? nlohmann::json(nullptr)
                                                                : nlohmann::json(device.answering == Answering::kYes)},
          {"code", device.code},
          {"code_name", name != nullptr ? name : ""},
          {"problem", device.problem},
          {"text", text}};
}

nlohmann::json DeviceWatch::state_json() const {
  nlohmann::json list = nlohmann::json::array();
  for (const Device& device : devices_) list.push_back(device_json(device));
  return list;
}

// No value means that no device has this name; a device not asked yet gives a Freshness whose
// second field is false.
std::optional<DeviceWatch::Freshness> DeviceWatch::freshness(const std::string& name) const {
  for (const Device& device : devices_) {
    if (device.settings.name != name) continue;
    return Freshness{device.answering == Answering::kYes, device.answering != Answering::kUnknown, device.code,
                     device.problem, device.failing_since_ms, device.answered_ms};
  }
  return std::nullopt;
}

DeviceWatch::Watched DeviceWatch::watched(size_t area_index, uint32_t index, uint32_t element_size) const {
  const size_t byte = size_t{index} * element_size;
  for (const Device& device : devices_) {
    for (const Range& range : device.ranges) {
      // The end is exclusive: with 2-byte elements and a range of 10 bytes from 0, index 4 (byte
      // 8) is inside and index 5 (byte 10) is not. Testing the first byte is enough as long as
      // element_size is the one the range was made with.
      if (range.area == area_index && byte >= range.first_byte && byte < range.first_byte + range.byte_count) {
        return range.read ? Watched::kRead : Watched::kNotReadYet;
      }
    }
  }
  return Watched::kNo;
}

// Reading the names resets the flags, so a device is listed again only after a poll has read a
// range that was unread.
std::vector<std::string> DeviceWatch::take_newly_read() {
  std::vector<std::string> names;
  for (Device& device : devices_) {
    if (device.newly_read) names.push_back(device.settings.name);
    device.newly_read = false;
  }
  return names;
}

std::vector<std::array<uint32_t, 3>> DeviceWatch::watched_ranges(const std::string& name,
                                                                 const std::vector<RegisterArea>& areas) const {
  std::vector<std::array<uint32_t, 3>> list;
  for (const Device& device : devices_) {
    if (device.settings.name != name) continue;
    for (const Range& range : device.ranges) {
      const size_t size = areas[range.area].element_size;
      // Turns bytes back into elements as area, first and count. The divisions leave no remainder,
      // since watch stores and merges whole elements: first 10 and count 4 of 2-byte elements are
      // kept as 20 and 8.
      list.push_back({static_cast<uint32_t>(range.area), static_cast<uint32_t>(range.first_byte / size),
                      static_cast<uint32_t>(range.byte_count / size)});
    }
  }
  return list;
}

}  // namespace panelsim::serve
