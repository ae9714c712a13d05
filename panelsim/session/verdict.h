#ifndef PANELSIM_SESSION_VERDICT_H
#define PANELSIM_SESSION_VERDICT_H

// The exit status of a session from how its runs went. The worst thing that happened decides:
// a crash, then a stop (time or request limit, interrupt, triggers that did not settle), then a main macro that returned
// non-zero, then requests that failed unexpectedly.

#include "panelsim/dispatch/run_guard.h"
#include "panelsim/session/exit_status.h"

namespace panelsim {

struct SessionEvents {
  RunEnd last_end = RunEnd::kReturned;  // the session's runs stop at the first that did not return
  bool interrupted = false;             // SIGINT/SIGTERM arrived, also outside a run
  bool macro_failed = false;            // a main macro returned non-zero (a sub-macro's result is its value)
  bool requests_failed = false;         // a request failed that was neither injected nor allowed
  bool unsettled = false;               // the triggers did not settle: stopped at the bound
};

ExitStatus verdict(const SessionEvents& events);

}  // namespace panelsim

#endif
