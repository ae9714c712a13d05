/*
 * Lets the last run's end decide first; the session's flags count only when that end settles
 * nothing.
 */
#include "panelsim/session/verdict.h"

namespace panelsim {

ExitStatus verdict(const SessionEvents& events) {
  switch (events.last_end) {
    case RunEnd::kCrashed: return ExitStatus::kMacroCrashed;
    case RunEnd::kTimedOut:
    case RunEnd::kRequestLimit:
    case RunEnd::kInterrupted: return ExitStatus::kStopped;
    case RunEnd::kCutOff:  // not a failure: the session ended
    case RunEnd::kReturned: break;
  }
  // Reached after kCutOff or kReturned, so an interrupt outside a run still outranks a failed
  // macro.
  if (events.interrupted || events.unsettled) return ExitStatus::kStopped;
  if (events.macro_failed) return ExitStatus::kMacroFailed;
  if (events.requests_failed) return ExitStatus::kRequestsFailed;
  return ExitStatus::kPassed;
}

}  // namespace panelsim
