#ifndef PANELSIM_TRIGGERS_TRACE_RUN_MARKS_H
#define PANELSIM_TRIGGERS_TRACE_RUN_MARKS_H

// Marks each top-level run that a scheduler serves in the session's trace: a line where it
// starts and one where it ends (Trace::mark_run_start, mark_run_end), at the scheduler's times.
// Nothing is done for a session without a trace.

#include <string>

#include "panelsim/dispatch/trace.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim::triggers {

class TraceRunMarks final : public RunObserver {
 public:
  // `trace` must outlive the marks.
  explicit TraceRunMarks(Trace& trace) : trace_(trace) {}

  void run_started(const std::string& macro, const std::string& cause, int64_t start_ms) override;
  void run_ended(const RunRecord& record) override;
  void run_cut_off(const RunRecord& record) override { run_ended(record); }

 private:
  Trace& trace_;
};

}  // namespace panelsim::triggers

#endif
