#include "panelsim/test_run/runner.h"

#include <fnmatch.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/commands/fault_injection.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/plugins/plugin_architecture.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/project/project_error.h"
#include "panelsim/project/project_file.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/case_pool/case_pool.h"
#include "panelsim/case_pool/stop_signals.h"
#include "panelsim/test_run/case_run.h"
#include "panelsim/reports/coverage_report.h"
#include "panelsim/checks/golden.h"
#include "panelsim/reports/junit.h"
#include "panelsim/reports/output_folder.h"
#include "panelsim/partners/peers.h"
#include "panelsim/scenario/scenario_file.h"
#include "panelsim/test_run/step_run.h"

namespace panelsim::scenario {
namespace {

constexpr size_t kShownMismatches = 8;

// A mistake of case `c` at `pos`; a row's case says which row.
[[noreturn]] void fail_at(const Case& c, const SourcePos& pos, const std::string& message) {
  throw ScenarioError(pos.str() + ": " + message + c.row.note());
}

// What can be checked against the project before anything runs, so that a mistake in the file
// stops the suite with its place instead of failing a case.
void check_against_project(const Scenario& scenario, const Project& project) {
  for (const Case& c : scenario.cases) {
    bool known = false;
    for (const MacroConfig& macro : project.macros) known = known || macro.name == c.run.macro;
    check_steps_against_project(c, project);
    if (!known && c.steps.empty()) {
      std::string names;
      for (const MacroConfig& macro : project.macros) names += (names.empty() ? "" : ", ") + macro.name;
      fail_at(c, c.run.pos, "the project has no macro named '" + c.run.macro + "' (it has: " + names + ")");
    }
    RegisterBank registers;
    registers.areas() = project.areas;
    for (const auto* writes : {&c.given.registers, &c.given.retentive}) {
      for (const RegisterWrite& write : *writes) {
        RegisterSet set;
        std::string problem = parse_register_set(write.text, &set);
        if (problem.empty()) problem = apply_register_set(registers, set);
        if (problem.empty() && writes == &c.given.retentive && !registers.find(set.area)->retentive) {
          problem = "area '" + set.area + "' is not retentive";
        }
        if (!problem.empty()) fail_at(c, write.pos, problem);
      }
    }
    for (const RegisterWrite& rule : c.given.faults) {
      try {
        FaultInjection::parse(rule.text);
      } catch (const std::invalid_argument& error) {
        fail_at(c, rule.pos, error.what());
      }
    }
    for (const RegisterExpect& e : c.expect.registers) {
      const RegisterArea* area = registers.find(e.area);
      if (area == nullptr) fail_at(c, e.pos, "the project has no area '" + e.area + "'");
      if (uint64_t{e.index} + e.values.size() > area->element_count) {
        fail_at(c, e.pos, "the values run past the end of area '" + e.area + "' (" +
                           std::to_string(area->element_count) + " elements)");
      }
    }
    for (const CountExpect& e : c.expect.requests) {
      if (command_index(e.command.c_str()) < 0) fail_at(c, e.pos, "\"" + e.command + "\" is no command");
    }
  }
}

// A folder name for the case: its number and its name with only safe characters.
std::string case_folder_name(size_t number, const std::string& name) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%03zu-", number + 1);
  std::string out = prefix;
  for (char c : name.substr(0, 60)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += safe ? c : '_';
  }
  return out;
}

bool exclusive(const Case& c) { return Peers::needs_exclusive(c.peers) || c.expect.can_sent.has_value(); }

// What the console shows of a case comes from the scenario file and from the macro (its debug
// lines, its crash): control characters and bytes that are not UTF-8 are shown as escapes, so
// that no name or line can fake a line of its own or colour the terminal.
std::string shown(const std::string& line) { return bounded_text(line, SIZE_MAX); }

void print_lines(std::ostream& out, const std::string& lines) {
  size_t start = 0;
  while (start < lines.size()) {
    const size_t end = std::min(lines.find('\n', start), lines.size());
    out << "  " << shown(lines.substr(start, end - start)) << "\n";
    start = end + 1;
  }
}

size_t passed_count(const std::vector<CaseResult>& results) {
  size_t passed = 0;
  for (const CaseResult& r : results) passed += r.report.verdict == Verdict::kPassed;
  return passed;
}

void print_result(std::ostream& out, const CaseResult& result) {
  const CaseReport& r = result.report;
  const char* word = r.verdict == Verdict::kPassed ? "PASS " : r.verdict == Verdict::kFailed ? "FAIL " : "ERROR";
  char time[32];
  std::snprintf(time, sizeof time, " (%.3f s)", r.seconds);
  out << word << " " << shown(result.scenario_case->name) << time << "\n";
  // A case that expected its crash or stop shows the report's first line; a failing one all of it.
  if (r.verdict != Verdict::kPassed) print_lines(out, mismatch_lines(result, kShownMismatches));
  for (size_t i = 0; i < r.run_report.size() && (i == 0 || r.verdict != Verdict::kPassed); ++i) {
    out << "  " << shown(r.run_report[i]) << "\n";
  }
  for (const std::string& note : r.notes) out << "  " << shown(note) << "\n";
}

// A mistake that stops the run before its cases, or as the first child cannot be made: said as
// "panelsim test: <what>", exit status 2.
class RunRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The scenario file, its project and the cases that the filter selects.
struct Suite {
  Scenario scenario;
  Project project;
  std::vector<size_t> numbers;  // the selected cases, by their place in the file
  size_t size() const { return numbers.size(); }
  const Case& selected(size_t i) const { return scenario.cases[numbers[i]]; }
  std::string folder_name(size_t i) const { return case_folder_name(numbers[i], selected(i).name); }
};

// Where the run puts what it makes, taken before the first case.
struct RunPlace {
  std::filesystem::path root;        // the output folder, which holds a folder per case
  std::filesystem::path plugin_dir;  // empty: the project's
  std::filesystem::path coverage;    // empty: no coverage report
  std::unique_ptr<OutputFolder> output_folder;
};

// What the cases came to, in the order of the selection; after a stop, only those that ended.
struct Outcomes {
  std::vector<CaseResult> results;
  std::vector<bool> done;
  size_t printed = 0;  // the first results, printed as they came
  int stop_signal = 0;
  bool failed = false;  // a case did not pass: with --fail-fast the run ends there
};

// The first phase: the file and its project are read and checked against each other, and the
// cases selected.
Suite read_suite(const RunnerOptions& options) {
  Suite suite;
  try {
    suite.scenario = load_scenario(options.scenario_file);
    suite.project = load_project(std::filesystem::absolute(suite.scenario.project));
    check_against_project(suite.scenario, suite.project);
  } catch (const std::exception& error) {  // ScenarioError, ProjectError
    throw RunRefused(error.what());
  }
  if (options.jobs < 1) throw RunRefused("-j takes a number of at least 1");
  for (size_t i = 0; i < suite.scenario.cases.size(); ++i) {
    const std::string& name = suite.scenario.cases[i].name;
    if (options.filter.empty() || ::fnmatch(options.filter.c_str(), name.c_str(), 0) == 0) suite.numbers.push_back(i);
  }
  if (suite.numbers.empty()) {
    throw RunRefused("no case of " + options.scenario_file.string() + " matches \"" + options.filter + "\"");
  }
  return suite;
}

// The second phase: what every case needs is checked once (the plug-ins' build), and the places
// of the run are taken (the coverage report's folder, the golden files, the output folder).
RunPlace prepare_run(const RunnerOptions& options, Suite& suite, std::ostream& err) {
  RunPlace place;
  place.root = std::filesystem::absolute(
      options.output.empty() ? suite.scenario.file.parent_path() / "out" / suite.scenario.suite : options.output);
  if (!options.plugin_dir.empty()) place.plugin_dir = std::filesystem::absolute(options.plugin_dir);
  // A plug-in of the other build would fail every case alike: said once, before any case.
  if (const std::string problem = project_plugins_problem(suite.project, place.plugin_dir); !problem.empty()) {
    throw RunRefused(problem);
  }
  if (!options.coverage.empty()) place.coverage = std::filesystem::absolute(options.coverage).lexically_normal();
  if (!place.coverage.empty() && !place.coverage.has_filename()) {
    place.coverage = place.coverage.parent_path();  // "--coverage .": the folder
  }
  if (!place.coverage.empty()) {
    if (const std::string problem = start_coverage(place.coverage); !problem.empty()) throw RunRefused(problem);
  }
  // Golden files stay in the scenario file's folder; relative paths stay valid when a case
  // changes into its folder.
  if (const std::string problem = place_golden_files(suite.scenario); !problem.empty()) throw RunRefused(problem);
  // This run's own output folder: the last run's case folders go, another run waits.
  try {
    std::vector<std::string> folders;
    for (size_t i = 0; i < suite.size(); ++i) folders.push_back(suite.folder_name(i));
    place.output_folder = std::make_unique<OutputFolder>(place.root, folders, err);
  } catch (const std::exception& error) {
    throw RunRefused(error.what());
  }
  return place;
}

// The third phase: the cases run in the pool of case processes, each result printed in the file's
// order as soon as those before it are.
Outcomes run_cases(const RunnerOptions& options, const Suite& suite, const RunPlace& place, std::ostream& out) {
  Outcomes outcomes;
  outcomes.results.resize(suite.size());
  outcomes.done.assign(suite.size(), false);
  std::vector<PoolCase> cases;
  for (size_t i = 0; i < suite.size(); ++i) {
    const Case& c = suite.selected(i);
    outcomes.results[i].scenario_case = &c;
    cases.push_back({&c, place.root / suite.folder_name(i),
                     settle_run_limits(suite.project.run, case_run_limits(c), {}).timeout_s, exclusive(c)});
  }
  // A child keeps the plug-ins it loaded for its later cases, their globals put back before each
  // (the runner loads none); not when counting coverage: the counts live in those globals, and a
  // plug-in writes them out when it is unloaded, at the end of each case.
  ResidentPlugins resident_plugins;
  ResidentPlugins* const keep_plugins = place.coverage.empty() ? &resident_plugins : nullptr;
  PoolSettings settings;
  settings.jobs = options.jobs;
  settings.folders = {place.output_folder->working_root(), options.keep_all};
  settings.body = [&](size_t n, PhaseMark* phase, WorkingFolder* folder) {
    // The run guard's handlers stay installed from a child's first case on (the runner itself
    // runs no case): they are not installed and put back for each run.
    static const KeptRunHandlers kept_handlers;
    const CaseSettings case_settings{folder, cases[n].folder, place.plugin_dir, options.update_golden,
                                     place.output_folder->golden_writes(), phase, keep_plugins,
                                     options.keep_all};
    return run_case(suite.project, suite.selected(n), case_settings);
  };
  settings.done = [&](size_t n, CaseReport report) {
    outcomes.failed = outcomes.failed || report.verdict != Verdict::kPassed;
    outcomes.results[n].report = std::move(report);
    outcomes.done[n] = true;
  };
  if (options.fail_fast) settings.stop_early = [&outcomes] { return outcomes.failed; };
  // Once a wake: whoever reads the runner's output through a pipe sees each result as it comes.
  settings.woke = [&] {
    const size_t printed_before = outcomes.printed;
    while (outcomes.printed < suite.size() && outcomes.done[outcomes.printed]) {
      print_result(out, outcomes.results[outcomes.printed++]);
    }
    if (outcomes.printed != printed_before) out.flush();
  };
  try {
    outcomes.stop_signal = run_in_pool(cases, settings);
  } catch (const std::runtime_error& error) {  // no child could be made
    throw RunRefused(error.what());
  }
  return outcomes;
}

// The fourth phase: the results not printed yet (after a stop, out of order), and the summary.
// Returns what ran: the cases that ended and those the stop interrupted.
std::vector<CaseResult> print_summary(const Outcomes& outcomes, const RunPlace& place, std::ostream& out) {
  std::vector<CaseResult> reported;
  size_t interrupted = 0;
  for (size_t n = 0; n < outcomes.results.size(); ++n) {
    if (!outcomes.done[n]) continue;
    const CaseReport& report = outcomes.results[n].report;
    if (n >= outcomes.printed) print_result(out, outcomes.results[n]);
    interrupted += report.verdict == Verdict::kError && report.error.rfind("interrupted:", 0) == 0;
    reported.push_back(outcomes.results[n]);
  }
  const size_t passed = passed_count(reported);
  out << passed << " passed, " << reported.size() - passed << " failed\n";
  if (outcomes.stop_signal != 0) {
    out << "stopped by " << (outcomes.stop_signal == SIGINT ? "SIGINT" : "SIGTERM") << ": " << interrupted
        << (interrupted == 1 ? " case" : " cases") << " interrupted, " << outcomes.results.size() - reported.size()
        << " not run\n";
  }
  if (outcomes.stop_signal == 0 && reported.size() < outcomes.results.size()) {
    out << "stopped at the first case that did not pass (--fail-fast): " << outcomes.results.size() - reported.size()
        << " not run\n";
  }
  if (passed != reported.size()) out << "case folders: " << place.root.string() << "\n";
  out.flush();
  return reported;
}

// The last phase: the JUnit file and the coverage report of what ran. Returns what went wrong,
// or ""; a stop during the coverage report goes to `stop_signal`.
std::string write_reports(const RunnerOptions& options, const Suite& suite, const RunPlace& place,
                          const std::vector<CaseResult>& reported, int* stop_signal, std::ostream& out,
                          std::ostream& err) {
  if (!options.junit.empty()) {
    if (std::string problem = write_junit(options.junit, suite.scenario.suite, reported); !problem.empty()) {
      return problem;
    }
  }
  if (place.coverage.empty()) return "";
  bool any_ran = false;  // a case that could not run (ERROR) counted nothing
  for (const CaseResult& r : reported) any_ran = any_ran || r.report.verdict != Verdict::kError;
  if (!any_ran) {
    err << "panelsim test: --coverage: no case ran, so nothing was counted\n";
    return "";
  }
  std::vector<CoveredMacro> macros;
  for (const MacroConfig& macro : suite.project.macros) macros.push_back({macro.name, macro.plugin.stem().string()});
  const std::filesystem::path scenario_folder = std::filesystem::absolute(suite.scenario.file).parent_path();
  const std::filesystem::path plugins = place.plugin_dir.empty() ? suite.project.plugin_dir : place.plugin_dir;
  CoverageLimits limits;
  limits.timeout_ms = options.coverage_timeout_ms;
  limits.stop_fd = StopSignals::fd();
  limits.stop_signal = [stop_signal] {  // a stop during the report, also after one during the cases
    const int signal = StopSignals::read().stop;
    if (signal != 0) *stop_signal = signal;
    return signal;
  };
  return write_coverage(place.coverage, macros, scenario_folder, plugins, limits, out);
}

}  // namespace

int run_scenarios(const RunnerOptions& options, std::ostream& out, std::ostream& err) {
  try {
    Suite suite = read_suite(options);
    const RunPlace place = prepare_run(options, suite, err);
    const StopSignals signals;
    Outcomes outcomes = run_cases(options, suite, place, out);
    const std::vector<CaseResult> reported = print_summary(outcomes, place, out);
    if (const std::string problem = write_reports(options, suite, place, reported, &outcomes.stop_signal, out, err);
        !problem.empty()) {
      err << "panelsim test: " << problem << "\n";
      return outcomes.stop_signal != 0 ? 128 + outcomes.stop_signal : 2;
    }
    if (outcomes.stop_signal != 0) return 128 + outcomes.stop_signal;
    return passed_count(reported) == reported.size() ? 0 : 1;
  } catch (const RunRefused& refused) {
    err << "panelsim test: " << refused.what() << "\n";
    return 2;
  }
}

}  // namespace panelsim::scenario
