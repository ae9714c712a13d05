/*
 * Runs a scenario file's cases in child processes and turns their reports into console lines, an
 * optional JUnit file and an exit status: 0 when all passed, 1 when some did not, 2 when the run
 * could not be carried out or the JUnit file not written. The scenario is checked against the
 * project before the first child is made. One loop then hands out cases in file order, polls the
 * children's pipes, collects finished reports and prints them. An index into `selected` ties a
 * case to its result, its done flag and its folder number.
 */
#include "panelsim/scenario/runner.h"

#include <fnmatch.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <vector>

#include "panelsim/core/command_catalog.h"
#include "panelsim/core/fault_injection.h"
#include "panelsim/core/project_error.h"
#include "panelsim/core/project_file.h"
#include "panelsim/core/register_set.h"
#include "panelsim/scenario/case_process.h"
#include "panelsim/scenario/case_run.h"
#include "panelsim/scenario/junit.h"
#include "panelsim/scenario/peers.h"
#include "panelsim/scenario/scenario_file.h"
#include "panelsim/scenario/step_run.h"

namespace panelsim::scenario {
namespace {

constexpr size_t kShownMismatches = 8;

[[noreturn]] void fail_at(const SourcePos& pos, const std::string& message) {
  throw ScenarioError(pos.str() + ": " + message);
}

// What can be checked against the project before anything runs, so that a mistake in the file
// stops the suite with its place instead of failing a case.
void check_against_project(const Scenario& scenario, const Project& project) {
  for (const Case& c : scenario.cases) {
    bool known = false;
    for (const MacroConfig& macro : project.macros) known = known || macro.name == c.run.macro;
    check_steps_against_project(c, project);
    // The macro of `run` has to exist only when the case has no steps; steps are left to
    // check_steps_against_project.
    if (!known && c.steps.empty()) {
      std::string names;
      for (const MacroConfig& macro : project.macros) names += (names.empty() ? "" : ", ") + macro.name;
      fail_at(c.run.pos, "the project has no macro named '" + c.run.macro + "' (it has: " + names + ")");
    }
    // A scratch bank with the project's areas, new for each case: the writes are applied only to
    // see whether they are accepted, and the values are dropped with it.
    RegisterBank registers;
    registers.areas() = project.areas;
    for (const auto* writes : {&c.given.registers, &c.given.retentive}) {
      for (const RegisterWrite& write : *writes) {
        RegisterSet set;
        std::string problem = parse_register_set(write.text, &set);
        // Each check runs only if the one before found nothing. The retentive test depends on
        // that: it dereferences find() without a null check, so apply_register_set must have
        // accepted the area first.
        if (problem.empty()) problem = apply_register_set(registers, set);
        if (problem.empty() && writes == &c.given.retentive && !registers.find(set.area)->retentive) {
          problem = "area '" + set.area + "' is not retentive";
        }
        if (!problem.empty()) fail_at(write.pos, problem);
      }
    }
    for (const RegisterWrite& rule : c.given.faults) {
      try {
        FaultInjection::parse(rule.text);
      } catch (const std::invalid_argument& error) {
        fail_at(rule.pos, error.what());
      }
    }
    for (const RegisterExpect& e : c.expect.registers) {
      const RegisterArea* area = registers.find(e.area);
      if (area == nullptr) fail_at(e.pos, "the project has no area '" + e.area + "'");
      // Widened to 64 bits so that a large index cannot wrap the sum. In an area of 100 elements,
      // 4 values from index 96 end at 100 and pass; from 97 they reach 101 and fail.
      if (uint64_t{e.index} + e.values.size() > area->element_count) {
        fail_at(e.pos, "the values run past the end of area '" + e.area + "' (" +
                           std::to_string(area->element_count) + " elements)");
      }
    }
    for (const CountExpect& e : c.expect.requests) {
      if (command_index(e.command.c_str()) < 0) fail_at(e.pos, "\"" + e.command + "\" is no command");
    }
  }
}

// A folder name for the case: its number and its name with only safe characters.
std::string case_folder_name(size_t number, const std::string& name) {
  // For number 4, "Load / save" gives "005-Load___save". The number keeps names apart that become
  // equal once cut to 60 bytes and replaced.
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%03zu-", number + 1);
  std::string out = prefix;
  for (char c : name.substr(0, 60)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += safe ? c : '_';
  }
  return out;
}

// Two cases for which this holds do not run at the same time; others may run beside them.
bool exclusive(const Case& c) { return Peers::needs_exclusive(c.peers) || c.expect.can_sent.has_value(); }

void print_result(std::ostream& out, const CaseResult& result) {
  const CaseReport& r = result.report;
  const char* word = r.verdict == Verdict::kPassed ? "PASS " : r.verdict == Verdict::kFailed ? "FAIL " : "ERROR";
  char time[32];
  std::snprintf(time, sizeof time, " (%.3f s)", r.seconds);
  out << word << " " << result.scenario_case->name << time << "\n";
  if (r.verdict == Verdict::kPassed) {
    for (const std::string& note : r.notes) out << "  " << note << "\n";
    return;
  }
  const std::string lines = mismatch_lines(r, kShownMismatches);
  size_t start = 0;
  // mismatch_lines ends each line with a newline, so find() succeeds and `start` lands on the next
  // line or the end of the text.
  while (start < lines.size()) {
    const size_t end = lines.find('\n', start);
    out << "  " << lines.substr(start, end - start) << "\n";
    start = end + 1;
  }
  for (const std::string& note : r.notes) out << "  " << note << "\n";
}

}  // namespace

int run_scenarios(const RunnerOptions& options, std::ostream& out, std::ostream& err) {
  Scenario scenario;
  Project project;
  try {
    scenario = load_scenario(options.scenario_file);
    project = load_project(std::filesystem::absolute(scenario.project));
    check_against_project(scenario, project);
  } catch (const std::exception& error) {  // ScenarioError, ProjectError
    err << "panelsim test: " << error.what() << "\n";
    return 2;
  }
  if (options.jobs < 1) {
    err << "panelsim test: -j takes a number of at least 1\n";
    return 2;
  }
  std::vector<const Case*> selected;
  std::vector<size_t> numbers;
  for (size_t i = 0; i < scenario.cases.size(); ++i) {
    const Case& c = scenario.cases[i];
    // fnmatch returns 0 for a match; with no flags, "*" also matches a "/" in a name.
    if (!options.filter.empty() && ::fnmatch(options.filter.c_str(), c.name.c_str(), 0) != 0) continue;
    // The pointers stay valid because scenario.cases is not resized after this, and they see the
    // golden paths made absolute below. `numbers` keeps the place in the whole file, so a filter
    // does not change a case's folder.
    selected.push_back(&c);
    numbers.push_back(i);
  }
  if (selected.empty()) {
    err << "panelsim test: no case of " << options.scenario_file.string() << " matches \"" << options.filter << "\"\n";
    return 2;
  }

  const std::filesystem::path root = std::filesystem::absolute(
      options.output.empty() ? scenario.file.parent_path() / "out" / scenario.suite : options.output);
  const std::filesystem::path plugin_dir =
      options.plugin_dir.empty() ? std::filesystem::path() : std::filesystem::absolute(options.plugin_dir);
  // Relative golden paths stay valid when a case changes into its folder.
  for (Case& c : scenario.cases) {
    if (c.expect.frame) c.expect.frame->golden = std::filesystem::absolute(c.expect.frame->golden);
  }

  std::vector<CaseResult> results(selected.size());
  for (size_t i = 0; i < selected.size(); ++i) results[i].scenario_case = selected[i];
  std::vector<bool> done(selected.size(), false);
  std::vector<std::unique_ptr<CaseProcess>> children;
  size_t next = 0, printed = 0;
  bool exclusive_running = false;

  // Closes the descriptors of the children made so far. A process that kept a copy of another
  // child's command pipe would hold it open, and that child would not see its end when the runner
  // closes it.
  auto close_inherited = [&children] {
    for (auto& child : children) {
      if (!child) continue;
      for (int fd : {child->command_fd(), child->report_fd(), child->output_fd()}) {
        if (fd >= 0) ::close(fd);
      }
    }
  };
  // A child runs the cases it is handed, by their place in `selected`.
  auto body = [&](size_t n) {
    const Case& c = *selected[n];
    const CaseSettings settings{root / case_folder_name(numbers[n], c.name), plugin_dir, options.update_golden};
    return run_case(project, c, settings);
  };

  while (printed < selected.size()) {
    // Hand out cases while children are free or may be made; a case that needs the ports or the
    // CAN bus to itself waits for the one before it.
    while (next < selected.size()) {
      const Case& c = *selected[next];
      // Cases are not overtaken: those behind a waiting exclusive case wait too.
      if (exclusive(c) && exclusive_running) break;
      // An idle child is reused before a new one is made, and no more than `jobs` exist at once.
      CaseProcess* free_child = nullptr;
      for (auto& child : children) {
        if (child && child->idle()) free_child = child.get();
      }
      size_t alive = 0;
      for (auto& child : children) alive += child != nullptr;
      if (free_child == nullptr && alive >= static_cast<size_t>(options.jobs)) break;
      if (free_child == nullptr) {
        try {
          children.push_back(std::make_unique<CaseProcess>(body, close_inherited));
        } catch (const std::exception& error) {
          err << "panelsim test: " << error.what() << "\n";
          return 2;
        }
        free_child = children.back().get();
      }
      free_child->start(next, c);
      exclusive_running = exclusive_running || exclusive(c);
      ++next;
    }

    std::vector<pollfd> fds;
    std::vector<CaseProcess*> owners;
    const auto now = std::chrono::steady_clock::now();
    int wait_ms = 1000;
    for (auto& child : children) {
      if (!child) continue;
      child->enforce_deadline(now);
      for (int fd : {child->report_fd(), child->output_fd()}) {
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        owners.push_back(child.get());
      }
      if (child->busy()) {
        // The cast drops the fraction, so 1 ms is added: with 250.4 ms left the wait is 251, where
        // 250 would wake just before the deadline. A deadline already past gives 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(child->deadline() - now).count();
        wait_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(wait_ms, left + 1)));
      }
    }
    if (!fds.empty() && ::poll(fds.data(), fds.size(), wait_ms) > 0) {
      for (size_t k = 0; k < fds.size(); ++k) {
        // Any event counts, not only POLLIN: a hang-up is reported without being asked for. The
        // owners are still alive here, since children are dropped only further down.
        if (fds[k].revents != 0) owners[k]->read_from(fds[k].fd);
      }
    }
    for (auto& child : children) {
      if (!child) continue;
      // The report is taken before the child is dropped, so that a child found both done and gone
      // does not lose its last case.
      if (child->case_done()) {
        const size_t n = child->current();
        results[n].report = child->take_report();
        done[n] = true;
        if (exclusive(*selected[n])) exclusive_running = false;
      }
      if (child->gone()) child.reset();
    }
    children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
    // Results in the file's order, whatever order the children end in.
    while (printed < selected.size() && done[printed]) print_result(out, results[printed++]);
  }
  children.clear();  // closes the command pipes: the children end

  size_t passed = 0;
  for (const CaseResult& r : results) passed += r.report.verdict == Verdict::kPassed;
  // Errors count as failed here, and the exit status does not tell them apart either.
  out << passed << " passed, " << results.size() - passed << " failed\n";
  if (passed != results.size()) out << "case folders: " << root.string() << "\n";
  if (!options.junit.empty()) {
    if (const std::string problem = write_junit(options.junit, scenario.suite, results); !problem.empty()) {
      err << "panelsim test: " << problem << "\n";
      return 2;
    }
  }
  return passed == results.size() ? 0 : 1;
}

}  // namespace panelsim::scenario
