#ifndef PANELSIM_MUTATION_SUITE_RUN_H
#define PANELSIM_MUTATION_SUITE_RUN_H

// One run of the scenario file by `panelsim test` (this very panelsim) in a child process, and
// what its output says: the first case that did not pass and how its run ended.

#include <cstdint>
#include <filesystem>
#include <string>

#include "panelsim/mutation/child_process.h"

namespace panelsim::mutation {

struct SuiteRun {
  std::filesystem::path scenarios;
  std::filesystem::path plugin_dir;
  int jobs = 1;
  std::filesystem::path cases;        // --output
  std::filesystem::path coverage;     // empty: none
  bool fail_fast = true;
  std::string filter;                 // --filter: empty, every case
  std::filesystem::path gcov_prefix;  // where counting plug-ins write their counts (never the build's)
  std::filesystem::path log;          // the run's output
  int64_t bound_ms = 0;
};

struct SuiteOutcome {
  ChildEnd end;
  std::string output;
  std::string failed_case;     // the first FAIL or ERROR line's case
  bool case_crashed = false;   // its macro crashed
  bool case_timed_out = false; // its run was stopped at its time limit
};

SuiteOutcome run_suite(const SuiteRun& run, int stop_fd);

// The last lines of a program's output, for a message.
std::string output_tail(const std::string& output, size_t lines);

}  // namespace panelsim::mutation

#endif
