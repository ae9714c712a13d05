/*
 * Collects a case's run starts and ends as text while they happen, for printing afterwards; one
 * count of starts limits both.
 */
#include "panelsim/test_run/run_timeline.h"

#include "panelsim/session/run_report.h"
#include "panelsim/triggers/schedule_report.h"

namespace panelsim::scenario {

void RunTimeline::run_started(const std::string& macro, const std::string& cause, int64_t start_ms) {
  // Counts past the limit too, because print() needs the total: 103 starts give "3 more".
  if (++started_ > kRunsShown) return;
  lines_ += "  at " + triggers::seconds_text(start_ms) + " " + macro + " (" + cause + ") started\n";
}

void RunTimeline::run_ended(const triggers::RunRecord& record) {
  // Assumes a run ends before the next starts: run 100's end still sees 100, run 101's is dropped.
  if (started_ > kRunsShown) return;
  const RunOutcome& outcome = record.run.outcome;
  lines_ += "  at " + triggers::seconds_text(record.end_ms) + " " + record.macro + " (" + record.cause + ") ended: " +
            (outcome.end == RunEnd::kReturned ? "result " + std::to_string(outcome.result) : describe_end(outcome)) +
            "\n";
}

void RunTimeline::print(std::ostream& out) const {
  if (started_ == 0) return;
  out << "runs over time:\n" << lines_;
  if (started_ > kRunsShown) {
    out << "  ... and " << started_ - kRunsShown << " more (the case's trace.jsonl marks every run)\n";
  }
}

}  // namespace panelsim::scenario
