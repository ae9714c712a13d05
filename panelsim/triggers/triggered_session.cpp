/*
 * Joins a simulator, a clock and the project's triggers into one scheduler. The scheduler starts
 * macros through Runner, which runs them on the simulator and judges how they went.
 */
#include "panelsim/triggers/triggered_session.h"

#include "panelsim/triggers/trigger_file.h"

namespace panelsim::triggers {

namespace {

std::unique_ptr<SessionClock> make_clock(bool virtual_time) {
  if (virtual_time) return std::make_unique<VirtualClock>();
  return std::make_unique<WallClock>();
}

}  // namespace

TriggeredSession::TriggeredSession(Simulator& simulator, bool virtual_time, SchedulerSettings settings)
    : TriggeredSession(simulator, make_clock(virtual_time), settings) {}

TriggeredSession::TriggeredSession(Simulator& simulator, std::unique_ptr<SessionClock> clock,
                                   SchedulerSettings settings)
    : runner_(simulator), clock_(std::move(clock)) {
  // Built last because it is given the runner and the clock; being declared after them, it is also
  // destroyed first.
  scheduler_ = std::make_unique<Scheduler>(simulator.registers(),
                                           read_triggers(simulator.project(), simulator.registers(), simulator.macros()),
                                           runner_, *clock_, settings);
}

MacroRun TriggeredSession::Runner::run(const std::string& macro, int16_t arg) {
  // The failure count runs over the whole session, so this run's share is the difference.
  const uint64_t failed_before = simulator_.failures().count(FailureKind::kUnexpected);
  MacroRun run;
  run.outcome = simulator_.run_to_end(macro, arg);
  const RuntimeMacro* loaded = simulator_.macros().find_by_name(macro);
  const bool sub_macro = loaded != nullptr && loaded->plugin->sub_entry != nullptr;
  // Only a main macro that returned can fail by its result; a sub-macro's non-zero result is not
  // counted as failure.
  run.failed = run.outcome.end == RunEnd::kReturned && !sub_macro && run.outcome.result != 0;
  run.failed_requests = simulator_.failures().count(FailureKind::kUnexpected) - failed_before;
  return run;
}

}  // namespace panelsim::triggers
