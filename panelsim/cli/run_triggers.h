#ifndef PANELSIM_CLI_RUN_TRIGGERS_H
#define PANELSIM_CLI_RUN_TRIGGERS_H

// `panelsim run PROJECT --for DURATION [--at TIME AREA:INDEX=VALUE...]`: the project runs as on
// the panel, its triggers starting its macros for DURATION, with writes at given times; then the
// summary of what each macro did.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "panelsim/cli/summary.h"
#include "panelsim/recording/session_recorder.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/session/simulator.h"
#include "panelsim/session/verdict.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim {

struct TimedWrite {
  int64_t at_ms = 0;
  std::string text;  // as given, for messages
  RegisterSet set;
};

struct TriggeredArguments {
  int64_t for_ms = 0;
  std::vector<TimedWrite> writes;  // in the order of their times, then as given
  bool virtual_time = false;
};

// Throws std::invalid_argument for a DURATION, TIME or write that cannot be read, or a write
// after the end.
TriggeredArguments parse_triggered_arguments(const std::string& duration,
                                             const std::vector<std::pair<std::string, std::string>>& ats,
                                             bool virtual_time);

struct TriggeredOutcome {
  ExitStatus status = ExitStatus::kPassed;
  std::vector<RegisterChange> changes;
};

// Serves the triggers, shuts the session down and prints the summary; the caller prints what
// --show and --dump ask and the exit status. Throws std::invalid_argument for a write that does
// not fit the project's areas (before anything runs), ProjectError for a trigger that the
// project file gets wrong. `recorder` (may be null) records the session, its end line written
// when the triggers have been served.
TriggeredOutcome run_project_triggers(Simulator& simulator, const TriggeredArguments& arguments,
                                      std::ostream& out, recording::SessionRecorder* recorder = nullptr);

// The end of a session of triggers, as `run --for` and `serve` print it: the report of a run
// that did not return, the services' reports (the session is shut down), the runs, the requests,
// the frames and the registers changed. `earlier`: what sessions before this one in the same
// process came to (serve makes the session anew after a run that did not return).
// `interrupt_is_the_end`: the session runs until SIGINT or SIGTERM (serve), so the signal is its
// end, not a stop: the status says how its runs went.
TriggeredOutcome finish_triggered_session(Simulator& simulator, const triggers::Scheduler& scheduler,
                                          bool virtual_time, const SessionEvents& earlier, std::ostream& out,
                                          bool interrupt_is_the_end = false);
// The summary's runs, requests, frames and registers changed so far.
void print_triggered_record(std::ostream& out, const Simulator& simulator, const triggers::Scheduler& scheduler);

}  // namespace panelsim

#endif
