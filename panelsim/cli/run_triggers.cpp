/*
 * Runs a project's triggers for a set time, makes register writes at given moments and sums up the
 * session. parse_triggered_arguments turns the option texts into writes sorted by time.
 * run_project_triggers checks them against the project's areas, then alternates between advancing
 * the scheduler and writing. finish_triggered_session shuts the simulator down and works out the
 * status; serve_command ends its sessions through it too. A recorder, when there is one, must be
 * finished before that summary begins.
 */
#include "panelsim/cli/run_triggers.h"

#include <algorithm>
#include <stdexcept>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/session/run_report.h"
#include "panelsim/session/verdict.h"
#include "panelsim/triggers/duration_text.h"
#include "panelsim/triggers/run_observers.h"
#include "panelsim/triggers/schedule_report.h"
#include "panelsim/triggers/trace_run_marks.h"
#include "panelsim/triggers/triggered_session.h"

namespace panelsim {
namespace {

// What a write must fit before anything runs, so that a typo never ends a session half-way.
void check_fits(const RegisterBank& registers, const TimedWrite& write) {
  const RegisterSet& set = write.set;
  const RegisterArea* area = nullptr;
  for (const RegisterArea& a : registers.areas()) {
    if (a.name == set.area) area = &a;
  }
  std::string problem;
  // The sum is made in 64 bits, so a high index cannot wrap round and pass. In an area of 100
  // elements, three values from index 97 end at 100 and fit; from index 98 they reach 101 and are
  // refused.
  if (area == nullptr) {
    problem = "the project has no area '" + set.area + "'";
  } else if (uint64_t{set.index} + set.values.size() > area->element_count) {
    problem = "area '" + area->name + "' has elements 0-" + std::to_string(area->element_count - 1);
  } else if (area->element_size != 4 &&
             std::any_of(set.values.begin(), set.values.end(), [](const RegisterValue& v) { return v.is_float; })) {
    problem = "a float needs 4-byte elements; area '" + area->name + "' has " +
              std::to_string(area->element_size) + "-byte ones";
  }
  if (!problem.empty()) throw std::invalid_argument("--at " + input_excerpt(write.text) + ": " + problem);
}

}  // namespace

TriggeredArguments parse_triggered_arguments(const std::string& duration,
                                             const std::vector<std::pair<std::string, std::string>>& ats,
                                             bool virtual_time) {
  TriggeredArguments arguments;
  arguments.virtual_time = virtual_time;
  // The duration is read first because the loop compares the time of each write with it.
  arguments.for_ms = triggers::duration_option_ms("--for", duration);
  for (const auto& [time, text] : ats) {
    TimedWrite write;
    write.text = time + " " + text;
    // The parsers return the problem as text, and an empty text means success.
    if (const std::string problem = triggers::parse_duration_ms(time, &write.at_ms); !problem.empty()) {
      throw std::invalid_argument("--at " + input_excerpt(write.text) + ": " + problem);
    }
    // A write at exactly the end of the run is allowed: it is made before the last advance_to().
    if (write.at_ms > arguments.for_ms) {
      throw std::invalid_argument("--at " + input_excerpt(write.text) + " comes after the end of the run (--for " +
                                  duration + ")");
    }
    if (const std::string problem = parse_register_set(text, &write.set); !problem.empty()) {
      throw std::invalid_argument("--at " + input_excerpt(write.text) + ": " + problem);
    }
    arguments.writes.push_back(std::move(write));
  }
  // The sort is stable, so writes at the same time keep their order on the command line: 5s A, 2s
  // B, 5s C become B, A, C, and C has the last word over A.
  std::stable_sort(arguments.writes.begin(), arguments.writes.end(),
                   [](const TimedWrite& a, const TimedWrite& b) { return a.at_ms < b.at_ms; });
  return arguments;
}

TriggeredOutcome run_project_triggers(Simulator& simulator, const TriggeredArguments& arguments,
                                      std::ostream& out, recording::SessionRecorder* recorder) {
  // The whole list is checked before the scheduler starts, so a bad last write cannot stop a
  // session that has already run macros.
  for (const TimedWrite& write : arguments.writes) check_fits(simulator.registers(), write);
  triggers::TraceRunMarks marks(simulator.trace());
  std::vector<triggers::RunObserver*> observers{&marks};
  if (recorder != nullptr) observers.push_back(recorder);
  // The scheduler gets a bare pointer to run_observers. It is declared before the session, as
  // `marks` is, so both are still there when the session is destroyed.
  triggers::RunObservers run_observers(std::move(observers));
  triggers::TriggeredSession session(simulator, arguments.virtual_time);
  triggers::Scheduler& scheduler = session.scheduler();
  scheduler.set_run_observer(&run_observers);
  // Attached before start(), so that the recorder is in place for whatever starting the triggers
  // sets off. Declared after the session, it is also destroyed before the scheduler.
  const recording::RecorderAttachment attached(recorder, simulator, scheduler);
  scheduler.start();
  for (const TimedWrite& write : arguments.writes) {
    scheduler.advance_to(write.at_ms);
    // Once the scheduler has stopped, the remaining writes are dropped, but the session is still
    // finished and summed up below.
    if (scheduler.stopped()) break;
    // Recorded before the runs that it fires.
    const RegisterWrite written = session.write(write.set, [&](const RegisterWrite& stored) {
      if (recorder != nullptr && stored.stored) recorder->outside_write(recording::kSourceAt, write.set);
    });
    if (!written.problem.empty()) {
      // The recording is finished before the throw, which skips the normal ending below.
      if (recorder != nullptr) recorder->finish();
      throw std::invalid_argument("--at " + input_excerpt(write.text) + ": " + written.problem);
    }
  }
  scheduler.advance_to(arguments.for_ms);
  scheduler.finish();
  // Finished after the scheduler, so that what its finish() still reports can reach the recording.
  if (recorder != nullptr) recorder->finish();
  return finish_triggered_session(simulator, scheduler, arguments.virtual_time, SessionEvents{}, out);
}

TriggeredOutcome finish_triggered_session(Simulator& simulator, const triggers::Scheduler& scheduler,
                                          bool virtual_time, const SessionEvents& earlier, std::ostream& out,
                                          bool interrupt_is_the_end) {
  std::vector<std::string> plugins;
  for (const RuntimeMacro& m : simulator.macros().macros()) plugins.push_back(m.plugin->path.string());
  // An end other than kReturned comes from a run, so recent_runs() must hold one here; its last
  // entry is taken as the run that did not return.
  if (scheduler.end() != RunEnd::kReturned) {
    print_run_report(out, scheduler.recent_runs().back().run.outcome, simulator.limits(), plugins);
  }
  // The changes, the failures and the verdict are read after the shutdown, so they take in what it
  // still does.
  simulator.shutdown(out);

  TriggeredOutcome outcome;
  outcome.changes = register_changes(simulator.registers());
  SessionEvents events;
  // The earliest end other than kReturned is kept, so a later session that goes well does not hide
  // it. The other events below are likewise joined with `earlier`.
  events.last_end = earlier.last_end != RunEnd::kReturned ? earlier.last_end : scheduler.end();
  const int signal = InterruptScope::signal_seen();
  // A run that the ending signal stopped in the middle of a request was cut off by the session's
  // end, as one waiting in a "Delay" is: no failure of the runs.
  if (interrupt_is_the_end && signal != 0 && events.last_end == RunEnd::kInterrupted) events.last_end = RunEnd::kCutOff;
  // With `run --for` a signal cuts the session short and counts as an interruption; with serve it
  // is the expected way to end and does not.
  events.interrupted = signal != 0 && !interrupt_is_the_end;
  events.unsettled = earlier.unsettled || scheduler.unsettled();
  events.macro_failed = earlier.macro_failed || scheduler.non_zero_results() > 0;
  events.requests_failed = earlier.requests_failed || simulator.failures().any_unexpected();
  outcome.status = verdict(events);

  out << "panelsim: ran the project's triggers for " << triggers::seconds_text(scheduler.now_ms()) << " of "
      << (virtual_time ? "virtual time" : "wall time") << ": " << scheduler.run_count()
      << (scheduler.run_count() == 1 ? " run" : " runs");
  if (scheduler.stopped()) out << "; stopped at " << triggers::seconds_text(scheduler.now_ms());
  if (events.interrupted) out << "; interrupted (" << signal_name(signal) << ")";
  if (signal != 0 && interrupt_is_the_end) out << "; ended by " << signal_name(signal);
  out << "\n";
  print_triggered_record(out, simulator, scheduler);
  return outcome;
}

// Compares the registers afresh at each call, so it also suits a session still under way;
// serve_command hands it to the serve layer as `print_record`.
void print_triggered_record(std::ostream& out, const Simulator& simulator, const triggers::Scheduler& scheduler) {
  print_schedule_report(out, scheduler);
  print_session_record(out, simulator, register_changes(simulator.registers()));
}

}  // namespace panelsim
