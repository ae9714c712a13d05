/*
 * Decides whether a register value can be shown as fresh, and if not, since when and why. It
 * combines two answers from the watch: the state of the device, and whether this element's range
 * is watched and read.
 */
#include "panelsim/serve/value_quality.h"

#include "panelsim/errors/error_codes.h"

namespace panelsim::serve {
namespace {

// A negative time means there is none, and becomes null.
nlohmann::json ms_or_null(int64_t ms) { return ms < 0 ? nlohmann::json(nullptr) : nlohmann::json(ms); }

}  // namespace

nlohmann::json value_quality(const RegisterArea& area, size_t area_index, uint32_t index, const DeviceWatch& watch) {
  if (!area.modbus) return {{"source", "local"}, {"fresh", true}};
  nlohmann::json quality{{"source", "device"}, {"device", area.modbus->device}};
  const std::optional<DeviceWatch::Freshness> device = watch.freshness(area.modbus->device);
  const DeviceWatch::Watched watched = watch.watched(area_index, index, area.element_size);
  quality["read_ms"] = device ? ms_or_null(device->answered_ms) : nullptr;
  // All three must hold: an answering device does not make a range fresh that has not been read.
  if (device && watched == DeviceWatch::Watched::kRead && device->answering) {
    quality["fresh"] = true;
    return quality;
  }
  quality["fresh"] = false;
  int32_t code = 0;
  // This case comes first because the later ones use `device` without checking it.
  if (!device || watched == DeviceWatch::Watched::kNo) {
    // Only watched ranges are read: what the panel holds of the rest is its last copy.
    quality["stale_since_ms"] = nullptr;
    quality["why"] = "not read: the device's values are read only while an event stream watches them";
  } else if (watched == DeviceWatch::Watched::kNotReadYet && (device->answering || !device->asked)) {
    quality["stale_since_ms"] = nullptr;
    quality["why"] = "not read yet";
  } else {
    // Reached when the device was asked and does not answer, even if the range was read before.
    code = device->code;
    quality["stale_since_ms"] = ms_or_null(device->failing_since_ms);
    quality["why"] = "device not answering: " + error_code_text(code) +
                     (device->problem.empty() ? "" : " (" + device->problem + ")");
  }
  // In the two "not read" cases the code is still 0, so the name is left empty.
  const char* name = code != 0 ? error_code_name(code) : nullptr;
  quality["code"] = code;
  quality["code_name"] = name != nullptr ? name : "";
  return quality;
}

}  // namespace panelsim::serve
