#ifndef PANELSIM_SESSION_RUN_MARKS_H
#define PANELSIM_SESSION_RUN_MARKS_H

// A top-level run's marks in the trace from what the run came to; the end of a run that did not
// return is named by run_end_word() (run_guard.h), as in the lines of the requests it left
// unanswered.

#include <string>

#include "panelsim/dispatch/run_guard.h"
#include "panelsim/dispatch/trace.h"

namespace panelsim {

// The cause of a run started by hand (the scheduler's runs by hand say the same).
constexpr char kByHand[] = "by hand";

// The end mark of `run` (macro, cause, start) that ended at `end_ms` as `outcome` says.
void mark_run_end(Trace& trace, TraceRun run, int64_t end_ms, const RunOutcome& outcome);

}  // namespace panelsim

#endif
