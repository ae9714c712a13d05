/*
 * Turns the scheduler's run notices into trace marks, checking at each notice that the trace is
 * enabled.
 */
#include "panelsim/triggers/trace_run_marks.h"

#include "panelsim/session/run_marks.h"

namespace panelsim::triggers {

void TraceRunMarks::run_started(const std::string& macro, const std::string& cause, int64_t start_ms) {
  if (trace_.enabled()) trace_.mark_run_start({macro, cause, start_ms});
}

void TraceRunMarks::run_ended(const RunRecord& record) {
  // Runs cut off at the session's end come through here too, their outcome saying kCutOff.
  if (trace_.enabled()) mark_run_end(trace_, {record.macro, record.cause, record.start_ms}, record.end_ms, record.run.outcome);
}

}  // namespace panelsim::triggers
