#ifndef PANELSIM_SERVE_VALUE_QUALITY_H
#define PANELSIM_SERVE_VALUE_QUALITY_H

// The quality of a value as the live view shows it: where it comes from (the panel's own memory,
// or a Modbus device), and for a device's value whether it is fresh (its range is watched and the
// device answered the last request) or stale, since when and why. A value is never shown fresh
// that nobody read: a device area's range that is not watched is stale, as is one of a device
// that has not been asked yet.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "panelsim/registers/register_bank.h"
#include "panelsim/serve/device_watch.h"

namespace panelsim::serve {

// QUALITY (docs/serve.md): {"source": "local", "fresh": true}, or {"source": "device",
// "device", "fresh", "read_ms", and when stale "stale_since_ms", "why", "code", "code_name"}.
// `area_index` is the area's index in the bank; `watch` knows the devices.
nlohmann::json value_quality(const RegisterArea& area, size_t area_index, uint32_t index, const DeviceWatch& watch);

}  // namespace panelsim::serve

#endif
