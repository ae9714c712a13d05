#ifndef PANELSIM_SERVE_CLOCK_CONTROLS_H
#define PANELSIM_SERVE_CLOCK_CONTROLS_H

// What POST /api/clock asks of a session's clock under --virtual-time: pause or run on, a speed,
// a step of N ms (the triggers that fall in it served at their own times), and the CLOCK object
// that the API and the `clock` event answer with.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "panelsim/serve/serve_clock.h"

namespace panelsim::serve {

struct ClockChange {
  std::optional<bool> paused;
  std::optional<double> speed;
  int64_t step_ms = 0;  // 0: no step

  static constexpr double kSlowest = 0.1, kFastest = 100.0;
  static constexpr int64_t kLongestStep = 60000;
};

// The body {"paused": bool, "speed": number, "step_ms": whole number}, each optional; throws
// ApiError 400 naming the field.
ClockChange parse_clock_change(const nlohmann::json& body);

// CLOCK: {"virtual": bool, "paused", "speed", "time_ms"}.
nlohmann::json clock_json(const ServeTime& time, bool virtual_time);

}  // namespace panelsim::serve

#endif
