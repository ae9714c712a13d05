#ifndef PANELSIM_SERVE_SESSION_JSON_H
#define PANELSIM_SERVE_SESSION_JSON_H

// The JSON forms of the session's parts that the API and the event stream share
// (docs/serve.md, "The JSON API").

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "panelsim/registers/register_bank.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim::serve {

// ELEMENT: {"index", "value", "hex": "0x0001", "float": number or null (4-byte elements only),
// "bytes": "0100" (as stored, in the area's byte order)}.
nlohmann::json element_json(const RegisterArea& area, uint32_t index);
// [ELEMENT...] of `count` elements from `first`, which must lie in the area.
nlohmann::json elements_json(const RegisterArea& area, uint32_t first, uint32_t count);
// "returned", "crashed", "timed out", "request limit", "stopped".
const char* outcome_word(RunEnd end);
// RUN; `report` is the stop or crash report, empty for a run that returned.
nlohmann::json run_json(const triggers::RunRecord& record, const std::string& report);

}  // namespace panelsim::serve

#endif
