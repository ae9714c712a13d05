/*
 * Checks the body of a clock change field by field and describes the clock as JSON. Nothing is
 * applied here: parse_clock_change either returns the whole change or throws at the first bad
 * field.
 */
#include "panelsim/serve/clock_controls.h"

#include <cmath>
#include <string>

#include "panelsim/web/api_error.h"

namespace panelsim::serve {
namespace {

// Goes through JSON so that 0.1 reads "0.1", where std::to_string would give "0.100000".
std::string shown(double value) {
  nlohmann::json number = value;
  return number.dump();
}

}  // namespace

ClockChange parse_clock_change(const nlohmann::json& body) {
  ClockChange change;
  for (const auto& [key, value] : body.items()) {
    if (key != "paused" && key != "speed" && key != "step_ms") {
      throw ApiError(400, "the clock takes \"paused\", \"speed\" and \"step_ms\", not \"" + key.substr(0, 40) + "\"", key);
    }
  }
  if (const auto it = body.find("paused"); it != body.end()) {
    if (!it->is_boolean()) throw ApiError(400, "\"paused\" must be true or false", "paused");
    change.paused = it->get<bool>();
  }
  if (const auto it = body.find("speed"); it != body.end()) {
    // Anything but a number becomes NAN, for which both comparisons below are false, so the
    // negated test refuses it. Written as "below or above the limits", the test would let it
    // through.
    const double speed = it->is_number() ? it->get<double>() : NAN;
    if (!(speed >= ClockChange::kSlowest && speed <= ClockChange::kFastest)) {
      throw ApiError(400, "\"speed\" takes a number from " + shown(ClockChange::kSlowest) + " to " +
                              shown(ClockChange::kFastest) + " (clock ms a wall ms)",
                     "speed");
    }
    change.speed = speed;
  }
  if (const auto it = body.find("step_ms"); it != body.end()) {
    // A float is refused even when it is whole, such as 5.0. The sign is settled before the value
    // is read as unsigned, and 0 is refused because it stands for "no step" in ClockChange.
    const bool whole = it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0);
    if (!whole || it->get<uint64_t>() < 1 || it->get<uint64_t>() > uint64_t{ClockChange::kLongestStep}) {
      throw ApiError(400, "\"step_ms\" takes a whole number of ms from 1 to " + std::to_string(ClockChange::kLongestStep),
                     "step_ms");
    }
    change.step_ms = it->get<int64_t>();
  }
  return change;
}

nlohmann::json clock_json(const ServeTime& time, bool virtual_time) {
  return {{"virtual", virtual_time}, {"paused", time.paused}, {"speed", time.speed}, {"time_ms", time.now_ms()}};
}

}  // namespace panelsim::serve
