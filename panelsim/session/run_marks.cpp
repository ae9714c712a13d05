#include "panelsim/session/run_marks.h"

#include <utility>

namespace panelsim {

const char* run_end_word(RunEnd end) {
  switch (end) {
    case RunEnd::kCrashed: return "crashed";
    case RunEnd::kTimedOut: return "timed out";
    case RunEnd::kRequestLimit: return "request limit";
    case RunEnd::kInterrupted: return "interrupted";
    case RunEnd::kReturned: break;
  }
  return "returned";
}

void mark_run_end(Trace& trace, TraceRun run, int64_t end_ms, const RunOutcome& outcome) {
  if (!trace.enabled()) return;
  run.end_ms = end_ms;
  run.result = outcome.result;
  run.ended = outcome.end == RunEnd::kReturned ? nullptr : run_end_word(outcome.end);
  trace.mark_run_end(run);
}

}  // namespace panelsim
