#include "panelsim/test_run/step_run.h"

#include <stdexcept>

#include "panelsim/text/nearest_name.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/scenario/scenario_file.h"
#include "panelsim/checks/session_observation.h"
#include "panelsim/triggers/schedule_report.h"
#include "panelsim/triggers/triggered_session.h"

namespace panelsim::scenario {
namespace {

[[noreturn]] void fail_at(const SourcePos& pos, const std::string& message) {
  throw ScenarioError(pos.str() + ": " + message);
}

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

}  // namespace

StepsOutcome run_steps(Simulator& simulator, const Case& c, const CheckSettings& check,
                       CaseConsole& console, ModbusPeerChanges& peer_changes, CaseReport* report) {
  triggers::TriggeredSession session(simulator, c.given.virtual_time);
  triggers::Scheduler& scheduler = session.scheduler();
  StepsOutcome outcome;
  scheduler.add_events(peer_changes);
  scheduler.start();
  for (const Step& step : c.steps) {
    if (scheduler.stopped()) break;
    switch (step.kind) {
      case StepKind::kWrite:
        for (const RegisterWrite& write : step.writes) {
          RegisterSet set;
          std::string problem = parse_register_set(write.text, &set);
          if (problem.empty()) problem = session.write(set).problem;
          if (!problem.empty()) throw std::runtime_error(write.pos.str() + ": " + problem);
        }
        peer_changes.notice_writes(scheduler.now_ms());  // a write to a device area reached it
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
        Observation seen = observe_session(simulator, console.debug_lines(), step.expect.frame || !step.expect.pixels.empty());
        seen.result = scheduler.last_result();
        check_expectations(step.expect, seen, check, report);
        check_runs(step, scheduler, report);
        break;
      }
    }
  }
  scheduler.finish();
  if (scheduler.end() != RunEnd::kReturned) outcome.ended = scheduler.recent_runs().back().run.outcome;
  outcome.result = scheduler.last_result();
  if (scheduler.unsettled()) {
    report->mismatches.push_back({c.pos, "triggers", "they settle", scheduler.stop_report()});
  }
  std::ostringstream summary;
  summary << "steps: " << c.steps.size() << ", " << scheduler.run_count() << " runs in "
          << triggers::seconds_text(scheduler.now_ms()) << (c.given.virtual_time ? " of virtual time" : "") << "\n";
  triggers::print_schedule_report(summary, scheduler);
  outcome.summary = summary.str();
  return outcome;
}

std::vector<FailureExpect> expected_failures(const Case& c) {
  std::vector<FailureExpect> all = c.expect.failures;
  for (const Step& step : c.steps) all.insert(all.end(), step.expect.failures.begin(), step.expect.failures.end());
  return all;
}

void check_steps_against_project(const Case& c, const Project& project) {
  if (c.steps.empty()) return;  // spares the copy of the areas below
  std::vector<std::string_view> macros;
  for (const MacroConfig& macro : project.macros) macros.push_back(macro.name);
  const auto check_macro = [&](const std::string& name, const SourcePos& pos) {
    for (const std::string_view known : macros) {
      if (known == name) return;
    }
    fail_at(pos, "the project has no macro named '" + name + "'" + did_you_mean(name, macros, "'", "'"));
  };
  RegisterBank registers;
  registers.areas() = project.areas;
  for (const Step& step : c.steps) {
    if (step.kind == StepKind::kRun) check_macro(step.macro, step.pos);
    for (const RunCountExpect& e : step.runs) check_macro(e.macro, e.pos);
    for (const RegisterWrite& write : step.writes) {
      RegisterSet set;
      std::string problem = parse_register_set(write.text, &set);
      if (problem.empty()) problem = apply_register_set(registers, set);
      if (!problem.empty()) fail_at(write.pos, problem);
    }
    for (const RegisterExpect& e : step.expect.registers) {
      const RegisterArea* area = registers.find(e.area);
      if (area == nullptr) fail_at(e.pos, "the project has no area '" + e.area + "'");
      if (uint64_t{e.index} + e.values.size() > area->element_count) {
        fail_at(e.pos, "the values run past the end of area '" + e.area + "' (" +
                           std::to_string(area->element_count) + " elements)");
      }
    }
  }
}

}  // namespace panelsim::scenario
