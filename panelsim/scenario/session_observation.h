#ifndef PANELSIM_SCENARIO_SESSION_OBSERVATION_H
#define PANELSIM_SCENARIO_SESSION_OBSERVATION_H

// What a case's session has done so far, for the expectations to check: taken once the case's
// runs are over, and at each expect step of a case over time.

#include <string>

#include "panelsim/scenario/observation.h"
#include "panelsim/session/simulator.h"

namespace panelsim::scenario {

// `console` is what the session has printed so far (the "debug" lines come from it); the screen
// is copied only `with_screen`. The result is left at 0 for the caller.
Observation observe_session(const Simulator& simulator, const std::string& console, bool with_screen);

// The "Debug" lines of a console's text.
std::vector<std::string> debug_lines(const std::string& console);

}  // namespace panelsim::scenario

#endif
