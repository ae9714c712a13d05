/*
 * Builds the command line for a child panelsim, waits for the child to end, then reads its log for
 * the first case that did not pass. How the child ended comes from run_child, but the case name
 * and the two flags come from matching lines of text, so a change to the runner's wording changes
 * what is found here.
 */
#include "panelsim/mutation/suite_run.h"

#include <sstream>
#include <vector>

namespace panelsim::mutation {

SuiteOutcome run_suite(const SuiteRun& run, int stop_fd) {
  ChildCommand command;
  std::error_code error;
  command.args = {std::filesystem::read_symlink("/proc/self/exe", error).string(), "test", run.scenarios.string(),
                  "--plugin-dir", run.plugin_dir.string(), "-j", std::to_string(run.jobs),
                  "--output", run.cases.string()};
  if (run.fail_fast) command.args.push_back("--fail-fast");
  if (!run.filter.empty()) command.args.insert(command.args.end(), {"--filter", run.filter});
  if (!run.coverage.empty()) {
    command.args.push_back("--coverage");
    command.args.push_back(run.coverage.string());
  }
  command.environment = {"GCOV_PREFIX=" + run.gcov_prefix.string()};
  command.output = run.log;
  command.bound_ms = run.bound_ms;
  SuiteOutcome outcome;
  outcome.end = run_child(command, stop_fd);
  outcome.output = read_file_text(run.log);
  std::istringstream lines(outcome.output);
  bool in_failed = false;
  for (std::string line; std::getline(lines, line);) {
    if (outcome.failed_case.empty() && (line.rfind("FAIL  ", 0) == 0 || line.rfind("ERROR ", 0) == 0)) {
      const size_t time = line.rfind(" (");
      // Both prefixes are six characters long. In "FAIL  pump (12 ms)" the last " (" is at 10, so
      // 10 - 6 = 4 characters give "pump"; without a time the rest of the line is the name.
      outcome.failed_case = line.substr(6, time == std::string::npos || time < 6 ? std::string::npos : time - 6);
      in_failed = true;
      continue;
    }
    if (!in_failed) continue;
    // Indented lines are the failed case's details. The first line without the indent ends them,
    // so later cases cannot set its flags.
    if (line.rfind("  ", 0) != 0) break;
    // The runner's words for how the case's run ended (session/run_report.cpp's describe_end), and
    // for a case process that did not come back from it (case_pool/case_process.cpp: died of a
    // signal, or a sanitizer ended it), or that the runner ended past the case's time limits.
    const bool crashed = line.find("got the run crashed (") != std::string::npos ||
                         line.find("got the case's process died of ") != std::string::npos ||
                         line.find("got the case's process ended (") != std::string::npos;
    const bool timed_out = line.find("got the run stopped at its time limit") != std::string::npos ||
                           line.find("the runner ended it") != std::string::npos;
    outcome.case_crashed = outcome.case_crashed || crashed;
    outcome.case_timed_out = outcome.case_timed_out || timed_out;
  }
  return outcome;
}

std::string output_tail(const std::string& output, size_t count) {
  std::vector<std::string> all;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  std::string tail;
  // Five lines with a count of 2 start at index 3; the comparison keeps the unsigned subtraction
  // from wrapping when there are fewer lines.
  for (size_t i = all.size() > count ? all.size() - count : 0; i < all.size(); ++i) tail += "  " + all[i] + "\n";
  return tail;
}

}  // namespace panelsim::mutation
