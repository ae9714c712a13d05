#ifndef PANELSIM_TEST_RUN_RUNNER_H
#define PANELSIM_TEST_RUN_RUNNER_H

// `panelsim test`: runs the cases of a scenario file, each in a child process of its own, so that
// a crash, a hang or a timeout fails only that case. Prints a line per case, the first mismatches
// of each failing case with the place of the expectation, and "N passed, N failed".

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "panelsim/reports/coverage_report.h"

namespace panelsim::scenario {

struct RunnerOptions {
  std::filesystem::path scenario_file;
  std::filesystem::path junit;        // empty: no JUnit XML
  std::string filter;                 // a glob over case names; empty: every case
  int jobs = 1;                       // cases run at once
  bool update_golden = false;
  bool keep_all = false;              // every case keeps its folder and trace, also one that passes
  bool fail_fast = false;             // the first case that does not pass ends the run
  std::filesystem::path plugin_dir;   // empty: the project's
  std::filesystem::path output;       // empty: <scenario folder>/out/<suite>
  std::filesystem::path coverage;     // empty: no coverage report (coverage_report.h)
  int64_t coverage_timeout_ms = kDefaultCoverageTimeoutMs;  // for gcovr's report; 0: none
};

// Returns the exit status: 0 every case passed, 1 a case failed, 2 bad usage or a bad file,
// 128 + the signal (130, 143) when SIGINT or SIGTERM stopped the suite: the running cases are
// ended and reported as interrupted, with the summary and the JUnit file of what ran.
int run_scenarios(const RunnerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace panelsim::scenario

#endif
