#ifndef PANELSIM_TEST_RUN_STEP_RUN_H
#define PANELSIM_TEST_RUN_STEP_RUN_H

// A case of steps: the project's triggers served on the case's session and clock, with the
// case's writes, waits, runs by hand and checks in between (docs/scenarios.md, "Cases over
// time"). run_case calls it in place of the case's runs.

#include <sstream>
#include <string>
#include <vector>

#include "panelsim/project/project_file.h"
#include "panelsim/case_pool/case_console.h"
#include "panelsim/scenario/case_report.h"
#include "panelsim/checks/expectations.h"
#include "panelsim/partners/modbus_peer_changes.h"
#include "panelsim/scenario/scenario.h"
#include "panelsim/session/simulator.h"
#include "panelsim/triggers/scheduler.h"
#include "panelsim/triggers/timed_events.h"

namespace panelsim::scenario {

struct StepsOutcome {
  RunOutcome ended;      // of the run that did not return; kReturned when every run returned
  int result = 0;        // of the last run that returned
  std::string summary;   // what each macro did
};

// What a caller in the case's process follows as the steps run (panelsim replay): each run, and
// events served with the triggers that are told of each run's waits and of the steps' writes.
struct StepsWatch {
  triggers::RunObserver* runs = nullptr;
  triggers::TimedEvents* events = nullptr;
};

// Mismatches of the expect steps, and a chain of triggers that did not settle, go to
// report->mismatches. The Modbus peers' and the byte peers' changes are served with the triggers. Throws
// std::runtime_error for a trigger that the project file gets wrong or a write that does not fit.
StepsOutcome run_steps(Simulator& simulator, const Case& c, const CheckSettings& check,
                       CaseConsole& console, ModbusPeerChanges& peer_changes, triggers::TimedEvents& byte_peers,
                       CaseReport* report, const StepsWatch& watch = {});

// The failures that the case names, in [case.expect] and in its expect steps: the session allows
// them all.
std::vector<FailureExpect> expected_failures(const Case& c);

// What can be checked against the project before anything runs: the macros that steps run or
// count, the areas they write and expect. Throws ScenarioError with the step's place.
void check_steps_against_project(const Case& c, const Project& project);

}  // namespace panelsim::scenario

#endif
