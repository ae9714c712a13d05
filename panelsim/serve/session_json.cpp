/*
 * Builds the JSON for register elements and finished runs. An element is read from its area as a
 * number, as raw bytes and, at four bytes, as a float, so a client can choose its own reading.
 */
#include "panelsim/serve/session_json.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "panelsim/registers/register_values.h"

namespace panelsim::serve {

nlohmann::json element_json(const RegisterArea& area, uint32_t index) {
  const uint32_t value = load_register_element(area, index);
  char hex[16];
  // Two digits a byte, padded with zeros: the value 1 is "0x0001" in a 2-byte element and
  // "0x00000001" in a 4-byte one.
  std::snprintf(hex, sizeof hex, "0x%0*X", static_cast<int>(area.element_size * 2), value);
  // The bytes as the area stores them, in its byte order: text and values of two words read from them.
  std::string stored;
  // Unlike `hex`, this follows memory order: a 2-byte element holding 1 with its low byte first
  // gives "0100".
  for (uint32_t b = 0; b < area.element_size; ++b) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", area.bytes[size_t{index} * area.element_size + b]);
    stored += pair;
  }
  nlohmann::json element{{"index", index}, {"value", value}, {"hex", hex}, {"float", nullptr}, {"bytes", stored}};
  if (area.element_size == 4) {
    // JSON has no NaN or infinity: those stay null, as for other sizes.
    if (const float f = load_register_float(area, index); std::isfinite(f)) element["float"] = f;
  }
  return element;
}

nlohmann::json elements_json(const RegisterArea& area, uint32_t first, uint32_t count) {
  // Made an array explicitly, so that a count of 0 gives [] and not null.
  nlohmann::json values = nlohmann::json::array();
  for (uint32_t i = 0; i < count; ++i) values.push_back(element_json(area, first + i));
  return values;
}

const char* outcome_word(RunEnd end) {
  switch (end) {
    case RunEnd::kReturned: return "returned";
    case RunEnd::kCrashed: return "crashed";
    case RunEnd::kTimedOut: return "timed out";
    case RunEnd::kRequestLimit: return "request limit";
    case RunEnd::kInterrupted: return "stopped";
    case RunEnd::kCutOff: return "cut off";
  }
  // Reached only for a value outside the enumerators.
  return "stopped";
}

nlohmann::json run_json(const triggers::RunRecord& record, const std::string& report) {
  const RunOutcome& outcome = record.run.outcome;
  const bool returned = outcome.end == RunEnd::kReturned;
  // A run that returned can still be `failed`: two failed requests are enough, whatever its
  // result. A run that ended otherwise is always failed, and its result is given as 0.
  return {{"macro", record.macro},
          {"cause", record.cause},
          {"start_ms", record.start_ms},
          {"end_ms", record.end_ms},
          {"duration_ms", record.end_ms - record.start_ms},
          {"outcome", outcome_word(outcome.end)},
          {"result", returned ? outcome.result : 0},
          {"failed", record.run.failed || record.run.failed_requests > 0 || !returned},
          {"failed_requests", record.run.failed_requests},
          {"report", report}};
}

}  // namespace panelsim::serve
