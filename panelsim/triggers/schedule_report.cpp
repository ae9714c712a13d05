/*
 * Prints the summary of a session from the counters and records that the scheduler gathered. The
 * table with a row per macro comes first; the sections after it appear only when they have
 * something to tell. Nothing here changes the scheduler, so the report shows its state at the time
 * of the call.
 */
#include "panelsim/triggers/schedule_report.h"

#include <cstdio>

#include "panelsim/errors/error_codes.h"
#include "panelsim/session/run_report.h"

namespace panelsim::triggers {
namespace {

constexpr size_t kFailedRunsShown = 20;

// A run that did not return is described by its end alone. Otherwise both reasons can apply, as in
// "returned 3, 2 requests failed".
std::string what_failed(const MacroRun& run) {
  if (run.outcome.end != RunEnd::kReturned) return describe_end(run.outcome);
  std::string what;
  if (run.failed) what = "returned " + std::to_string(run.outcome.result);
  if (run.failed_requests > 0) {
    what += (what.empty() ? "" : ", ") + std::to_string(run.failed_requests) +
            (run.failed_requests == 1 ? " request failed" : " requests failed");
  }
  return what;
}

}  // namespace

std::string seconds_text(int64_t ms) {
  char text[32];
  // The remainder is padded to three digits: 5 ms is "0.005 s", not "0.5 s". Meant for ms of 0 or
  // more, as a negative remainder would bring its own sign.
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

void print_schedule_report(std::ostream& out, const Scheduler& scheduler) {
  out << "macro runs:\n";
  char line[160];
  std::snprintf(line, sizeof line, "  %-16s %8s %8s %8s %12s %8s\n", "macro", "runs", "skipped", "late",
                "late by max", "failed");
  out << line;
  for (const MacroStats& s : scheduler.stats()) {
    // Left blank for a macro that was never late.
    const std::string late_by = s.late == 0 ? "" : std::to_string(s.late_max_ms) + " ms";
    std::snprintf(line, sizeof line, "  %-16s %8llu %8llu %8llu %12s %8llu\n", s.macro.c_str(),
                  static_cast<unsigned long long>(s.runs), static_cast<unsigned long long>(s.skipped),
                  static_cast<unsigned long long>(s.late), late_by.c_str(),
                  static_cast<unsigned long long>(s.failed));
    out << line;
  }
  if (scheduler.failed_run_count() > 0) {
    out << "runs that failed: " << scheduler.failed_run_count() << "\n";
    size_t shown = 0;
    for (const RunRecord& r : scheduler.failed_runs()) {
      if (shown++ == kFailedRunsShown) break;
      out << "  at " << seconds_text(r.start_ms) << " " << r.macro << " (" << r.cause << "): " << what_failed(r.run) << "\n";
    }
    // Works from the count, not from the records: with 25 failures the last line says 5 more.
    if (scheduler.failed_run_count() > kFailedRunsShown) {
      out << "  ... and " << scheduler.failed_run_count() - kFailedRunsShown << " more\n";
    }
  }
  // Set when the scheduler's finish() ends a waiting run. Such a run is counted neither as a run
  // nor as a failure, so it is named only here.
  if (const auto& cut = scheduler.cut_off(); cut.has_value()) {
    out << "still running at the end: " << cut->macro << " (" << cut->cause << "), since "
        << seconds_text(cut->start_ms) << "; ended there\n";
  }
  if (scheduler.failed_polls() > 0) {
    // Polls are counted per register area. After a failed one the device's remaining areas are not
    // tried in that round and do not count.
    out << "device polls that failed: " << scheduler.failed_polls() << " of " << scheduler.polls()
        << " (the last: " << error_code_text(scheduler.last_poll_failure()) << ")\n";
  }
  // Empty also when a run that did not return stopped the session; that run is among the failed
  // ones above.
  if (!scheduler.stop_report().empty()) out << "panelsim: " << scheduler.stop_report() << "\n";
}

}  // namespace panelsim::triggers
