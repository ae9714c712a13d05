#ifndef PANELSIM_CHECKS_SESSION_OBSERVATION_H
#define PANELSIM_CHECKS_SESSION_OBSERVATION_H

// What a case's session has done so far, for the expectations to check: taken once the case's
// runs are over, and at each expect step of a case over time.

#include <string>
#include <vector>

#include "panelsim/checks/observation.h"
#include "panelsim/session/simulator.h"

namespace panelsim::scenario {

// `debug` are the "Debug" lines the session has printed so far; the screen is copied only
// `with_screen`. The result is left at 0 for the caller.
Observation observe_session(const Simulator& simulator, std::vector<std::string> debug, bool with_screen);

}  // namespace panelsim::scenario

#endif
