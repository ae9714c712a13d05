/*
 * Fills in the end of a by-value copy of the run's record, leaving the caller's unchanged, and
 * marks it.
 */
#include "panelsim/session/run_marks.h"

#include <utility>

namespace panelsim {

void mark_run_end(Trace& trace, TraceRun run, int64_t end_ms, const RunOutcome& outcome) {
  if (!trace.enabled()) return;
  run.end_ms = end_ms;
  run.result = outcome.result;
  run.ended = outcome.end == RunEnd::kReturned ? nullptr : run_end_word(outcome.end);
  trace.mark_run_end(run);
}

}  // namespace panelsim
