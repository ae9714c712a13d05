/*
 * Plays the steps of a case against the project's triggers and records what does not hold as
 * mismatches. check_steps_against_project looks at macro names, register writes and area bounds
 * without a session. run_steps hooks observers and timed events into the scheduler, starts it and
 * carries out the steps in order on its clock. An expect step goes through check_step, which reads
 * the simulator, the scheduler and the RunTimes observer as they stand at that instant. RunTimes
 * learns of a run when it ends, so check_run_times takes the one still going from the scheduler.
 */
#include "panelsim/test_run/step_run.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "panelsim/text/nearest_name.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/scenario/scenario_file.h"
#include "panelsim/checks/session_observation.h"
#include "panelsim/session/run_report.h"
#include "panelsim/test_run/run_timeline.h"
#include "panelsim/triggers/run_observers.h"
#include "panelsim/triggers/schedule_report.h"
#include "panelsim/triggers/trace_run_marks.h"
#include "panelsim/triggers/triggered_session.h"

namespace panelsim::scenario {
namespace {

[[noreturn]] void fail_at(const SourcePos& pos, const std::string& message) {
  throw ScenarioError(pos.str() + ": " + message);
}

// A macro without stats counts as zero runs, so an expected count of 0 holds for it.
void check_runs(const Step& step, const triggers::Scheduler& scheduler, CaseReport* report) {
  for (const RunCountExpect& e : step.runs) {
    const triggers::MacroStats* stats = scheduler.stats_of(e.macro);
    const uint64_t runs = stats == nullptr ? 0 : stats->runs;
    if (runs != e.count) {
      report->mismatches.push_back({e.pos, "runs of " + e.macro, std::to_string(e.count),
                                    std::to_string(runs) + " at " + triggers::seconds_text(scheduler.now_ms())});
    }
  }
}

// When each run of the macros that the case's run_times name started and ended, as the runs end.
class RunTimes final : public triggers::RunObserver {
 public:
  explicit RunTimes(const Case& c) {
    for (const Step& step : c.steps) {
      // Creates an empty list under the macro's name. run_ended keeps runs of macros found here
      // and drops the others, and ended() relies on the key being there even when the macro did
      // not run.
      for (const RunTimesExpect& e : step.run_times) ended_[e.macro];
    }
  }
  void run_started(const std::string&, const std::string&, int64_t) override {}
  void run_ended(const triggers::RunRecord& record) override {
    if (auto it = ended_.find(record.macro); it != ended_.end()) {
      RunTime run{record.start_ms, record.end_ms, {}, record.cause, std::nullopt, std::nullopt};
      // Fills either result or stopped, not both: an expected result therefore cannot match a run
      // that was cut short, nor an expected stop one that returned.
      if (record.run.outcome.end == RunEnd::kReturned) {
        run.result = record.run.outcome.result;
      } else {
        run.stopped = describe_end(record.run.outcome);
      }
      it->second.push_back(std::move(run));
    }
  }
  // Throws std::out_of_range for a macro that no run_times of the case names; check_run_times asks
  // with names from the same steps that filled the map.
  const std::vector<RunTime>& ended(const std::string& macro) const { return ended_.at(macro); }

 private:
  std::map<std::string, std::vector<RunTime>> ended_;
};

// `shown` the runs whose cause and end the expectation names: those are shown for each run.
std::string run_times_text(const std::vector<RunTime>& runs, const std::vector<RunTime>& shown) {
  if (runs.empty()) return "no run";
  std::string text;
  for (size_t i = 0; i < runs.size(); ++i) {
    const RunTime& run = runs[i];
    // Runs are paired with the expectation by position. A run beyond the expected ones has no
    // partner and shows its times alone.
    const RunTime* want = i < shown.size() ? &shown[i] : nullptr;
    text += (text.empty() ? "" : "; ") + std::string("started ") + triggers::seconds_text(run.start_ms);
    if (want != nullptr && want->cause && run.cause) text += " (" + *run.cause + ")";
    text += run.end_ms ? ", ended " + triggers::seconds_text(*run.end_ms) : ", still running";
    if (want != nullptr && (want->result || want->stopped)) {
      if (run.result) text += ", result " + std::to_string(*run.result);
      if (run.stopped) text += ", " + *run.stopped;
    }
  }
  return text;
}

// What the expectation names of a run besides its times: its cause and how it ended.
bool same_end(const RunTime& seen, const RunTime& want) {
  // A field that the expectation leaves unset matches anything. One that is set must equal what
  // was seen, and an unset value on the seen side does not: result 0 is not met by a run without a
  // result.
  return (!want.cause || seen.cause == want.cause) && (!want.result || seen.result == want.result) &&
         (!want.stopped || seen.stopped == want.stopped);
}

// The bound is inclusive in both directions: with a tolerance of 10, 1010 is near 1000 and 1011 is
// not. A tolerance of 0 asks for equality.
bool near(int64_t a, int64_t b, int64_t tolerance) { return a - b <= tolerance && b - a <= tolerance; }

void check_run_times(const Step& step, const triggers::Scheduler& scheduler, const RunTimes& times,
                     CaseReport* report) {
  for (const RunTimesExpect& e : step.run_times) {
    // A copy, since the run in progress may be appended to it below; the observer's list must keep
    // ended runs alone.
    std::vector<RunTime> seen = times.ended(e.macro);
    if (const triggers::RunRecord* now = scheduler.running(); now != nullptr && now->macro == e.macro) {
      seen.push_back(RunTime{now->start_ms, std::nullopt, {}, now->cause, std::nullopt, std::nullopt});
    }
    // A different number of runs is a mismatch by itself, and it also keeps the loop from indexing
    // past the end of e.runs.
    bool same = seen.size() == e.runs.size();
    for (size_t i = 0; same && i < seen.size(); ++i) {
      const RunTime& want = e.runs[i];
      // Whether both runs have an end is compared before the ends are read, so a set want.end_ms
      // guarantees a set one in seen. With a tolerance of 20, an expected 1000 to 1500 accepts
      // 1015 to 1520, but not 1015 to 1521.
      same = near(seen[i].start_ms, want.start_ms, step.tolerance_ms) && seen[i].end_ms.has_value() == want.end_ms.has_value() &&
             (!want.end_ms || near(*seen[i].end_ms, *want.end_ms, step.tolerance_ms)) && same_end(seen[i], want);
    }
    if (same) continue;
    std::string expected = run_times_text(e.runs, e.runs);
    if (step.tolerance_ms > 0) expected += " (within " + std::to_string(step.tolerance_ms) + " ms)";
    std::string actual = run_times_text(seen, e.runs) + " at " + triggers::seconds_text(scheduler.now_ms());
    report->mismatches.push_back({e.pos, "runs of " + e.macro, expected, actual});
  }
}

void check_running(const Step& step, const triggers::Scheduler& scheduler, CaseReport* report) {
  if (!step.running) return;
  const triggers::RunRecord* now = scheduler.running();
  // The empty name stands for no macro on both sides: a step whose running is set but empty
  // expects that nothing runs, while an unset one is not checked.
  const std::string seen = now == nullptr ? "" : now->macro;
  if (seen == *step.running) return;
  const auto shown = [](const std::string& macro) { return macro.empty() ? std::string("no macro") : macro; };
  report->mismatches.push_back(
      {step.running_pos, "the macro running", shown(*step.running),
       (now == nullptr ? std::string("no macro")
                       : now->macro + " (since " + triggers::seconds_text(now->start_ms) + ")") +
           " at " + triggers::seconds_text(scheduler.now_ms())});
}

// The checks of a step, against the session as it is now.
void check_step(const Step& step, Simulator& simulator, const triggers::Scheduler& scheduler, const RunTimes& times,
                const CheckSettings& check, CaseConsole& console, CaseReport* report) {
  Observation seen = observe_session(simulator, console.debug_lines(), step.expect.frame || !step.expect.pixels.empty());
  // The result is the scheduler's to know, not the simulator's, and has to be in place before
  // check_expectations compares.
  seen.result = scheduler.last_result();
  check_expectations(step.expect, seen, check, report);
  check_runs(step, scheduler, report);
  check_run_times(step, scheduler, times, report);
  check_running(step, scheduler, report);
}

}  // namespace

StepsOutcome run_steps(Simulator& simulator, const Case& c, const CheckSettings& check,
                       CaseConsole& console, ModbusPeerChanges& peer_changes, triggers::TimedEvents& byte_peers,
                       CaseReport* report, const StepsWatch& watch) {
  // The runs are marked in the case's trace and listed in its summary.
  triggers::TraceRunMarks marks(simulator.trace());
  RunTimeline timeline;
  RunTimes times(c);
  std::vector<triggers::RunObserver*> all_observers = {&marks, &timeline, &times};
  if (watch.runs != nullptr) all_observers.push_back(watch.runs);
  // The observers are declared before the session, so they are destroyed after it; the scheduler
  // is handed their address and must not outlive them.
  triggers::RunObservers observers(all_observers);
  triggers::TriggeredSession session(simulator, c.given.virtual_time);
  triggers::Scheduler& scheduler = session.scheduler();
  scheduler.set_run_observer(&observers);
  StepsOutcome outcome;
  std::ostringstream held;  // when each check that could wait held
  // Events and the observer are registered before start(), so that what happens from the first
  // instant on reaches them.
  scheduler.add_events(peer_changes);
  scheduler.add_events(byte_peers);
  if (watch.events != nullptr) scheduler.add_events(*watch.events);
  scheduler.start();
  for (const Step& step : c.steps) {
    // Once the scheduler has stopped, the remaining steps are skipped, their checks included; how
    // the run ended goes into outcome.ended below.
    if (scheduler.stopped()) break;
    switch (step.kind) {
      case StepKind::kWrite:
        // Writes are parsed and applied one at a time, in order. The first that fails throws with
        // its own place, after the earlier ones have taken effect.
        for (const RegisterWrite& write : step.writes) {
          RegisterSet set;
          std::string problem = parse_register_set(write.text, &set);
          if (problem.empty()) problem = session.write(set).problem;
          if (!problem.empty()) throw std::runtime_error(write.pos.str() + ": " + problem);
        }
        peer_changes.notice_writes(scheduler.now_ms());  // a write to a device area reached it
        // The watcher's events are told here too, because a step's write changes registers without
        // a run that would tell them.
        if (watch.events != nullptr) watch.events->after_run(scheduler.now_ms());
        break;
      case StepKind::kAdvance:
        scheduler.advance_by(step.advance_ms);
        break;
      case StepKind::kRun:
        scheduler.run_by_hand(step.macro, step.arg);
        break;
      case StepKind::kPeer:
        peer_changes.set(step.peer);
        break;
      case StepKind::kExpect: {
        // A negative within_ms means a single check now, reported directly. Zero takes the waiting
        // path below, with the deadline at the current instant.
        if (step.within_ms < 0) {
          check_step(step, simulator, scheduler, times, check, console, report);
          break;
        }
        // Up to within_ms may pass: the checks hold at the first instant they all do.
        const int64_t from = scheduler.now_ms();
        const int64_t deadline = from + step.within_ms;
        for (;;) {
          // A fresh report for each attempt, so that mismatches from instants before the checks
          // held do not fail the case.
          CaseReport trial;
          check_step(step, simulator, scheduler, times, check, console, &trial);
          if (trial.mismatches.empty()) {
            held << step.pos.str() << ": held at " << triggers::seconds_text(scheduler.now_ms()) << ", "
                 << scheduler.now_ms() - from << " ms after the step began\n";
            break;
          }
          // Tested after the checks, so the deadline itself still counts: from 2000 with within_ms
          // 500, an attempt at 2500 can hold. A stopped scheduler ends the wait early. The
          // mismatches reported are those of the last attempt.
          if (scheduler.now_ms() >= deadline || scheduler.stopped()) {
            for (Mismatch& m : trial.mismatches) {
              m.actual += " (within " + std::to_string(step.within_ms) + " ms of " + triggers::seconds_text(from) + ")";
              report->mismatches.push_back(std::move(m));
            }
            report->notes.insert(report->notes.end(), trial.notes.begin(), trial.notes.end());
            break;
          }
          scheduler.advance_one(deadline);
        }
        break;
      }
    }
  }
  scheduler.finish();
  // Takes the latest recorded run as the one that did not return; otherwise ended keeps its
  // default.
  if (scheduler.end() != RunEnd::kReturned) outcome.ended = scheduler.recent_runs().back().run.outcome;
  outcome.result = scheduler.last_result();
  // Placed at the case rather than at a step, as the chain is judged once, after the steps are
  // over.
  if (scheduler.unsettled()) {
    report->mismatches.push_back({c.pos, "triggers", "they settle", scheduler.stop_report()});
  }
  std::ostringstream summary;
  summary << "steps: " << c.steps.size() << ", " << scheduler.run_count() << " runs in "
          << triggers::seconds_text(scheduler.now_ms()) << (c.given.virtual_time ? " of virtual time" : "") << "\n";
  triggers::print_schedule_report(summary, scheduler);
  summary << held.str();
  timeline.print(summary);
  outcome.summary = summary.str();
  return outcome;
}

// The case's own failures come first, then those of its steps in order; duplicates are kept.
std::vector<FailureExpect> expected_failures(const Case& c) {
  std::vector<FailureExpect> all = c.expect.failures;
  for (const Step& step : c.steps) all.insert(all.end(), step.expect.failures.begin(), step.expect.failures.end());
  return all;
}

void check_steps_against_project(const Case& c, const Project& project) {
  if (c.steps.empty()) return;  // spares the copy of the areas below
  // Views into the project's own names, valid as long as the project is, which covers this call.
  std::vector<std::string_view> macros;
  for (const MacroConfig& macro : project.macros) macros.push_back(macro.name);
  // The match is exact, while the suggestion ignores letter case: 'pump' fails when the project
  // has 'Pump', and the message then offers 'Pump'.
  const auto check_macro = [&](const std::string& name, const SourcePos& pos) {
    for (const std::string_view known : macros) {
      if (known == name) return;
    }
    fail_at(pos, "the project has no macro named '" + name + "'" + did_you_mean(name, macros, "'", "'"));
  };
  // A scratch bank: the steps' writes are tried on it in order with their real parser, and the
  // project's areas stay unchanged.
  RegisterBank registers;
  registers.areas() = project.areas;
  for (const Step& step : c.steps) {
    if (step.kind == StepKind::kRun) check_macro(step.macro, step.pos);
    for (const RunCountExpect& e : step.runs) check_macro(e.macro, e.pos);
    for (const RunTimesExpect& e : step.run_times) check_macro(e.macro, e.pos);
    // An empty name expects no macro to run, so there is nothing to look up.
    if (step.running && !step.running->empty()) check_macro(*step.running, step.running_pos);
    for (const RegisterWrite& write : step.writes) {
      RegisterSet set;
      std::string problem = parse_register_set(write.text, &set);
      if (problem.empty()) problem = apply_register_set(registers, set);
      if (!problem.empty()) fail_at(write.pos, problem);
    }
    for (const RegisterExpect& e : step.expect.registers) {
      const RegisterArea* area = registers.find(e.area);
      if (area == nullptr) fail_at(e.pos, "the project has no area '" + e.area + "'");
      // Widened to 64 bits before adding, so that a large index cannot wrap around and pass. Index
      // 6 with 4 values needs 10 elements: an area of 10 passes, one of 9 fails.
      if (uint64_t{e.index} + e.values.size() > area->element_count) {
        fail_at(e.pos, "the values run past the end of area '" + e.area + "' (" +
                           std::to_string(area->element_count) + " elements)");
      }
    }
  }
}

}  // namespace panelsim::scenario
