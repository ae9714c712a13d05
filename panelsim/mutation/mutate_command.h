#ifndef PANELSIM_MUTATION_MUTATE_COMMAND_H
#define PANELSIM_MUTATION_MUTATE_COMMAND_H

// `panelsim mutate SCENARIOS --build-dir BUILD [--macro NAME] [-j N] [--output DIR]`: which small
// faults in the macros' own code the scenario file would miss. On a coverage build: the suite runs
// once with coverage (which lines it runs) and once timed (the bound of each mutant's run), then
// every mutation point on a line that ran becomes a mutant plug-in, built in a scratch folder
// under BUILD and tried against the suite, N at once.

#include <filesystem>
#include <ostream>
#include <string>

namespace panelsim::mutation {

struct MutateOptions {
  std::filesystem::path scenarios;
  std::filesystem::path build;
  std::string macro;               // empty: every macro of the project
  std::string filter;              // the cases run (panelsim test --filter); empty: every case
  int jobs = 0;                    // mutants at once; 0: the machine's cores
  std::filesystem::path output;    // empty: BUILD/mutation/<suite>
};

// Returns 0 when every mutant was tried (whatever survived), 2 for bad input or a suite that
// fails on the unmutated plug-ins, 128 + the signal when SIGINT or SIGTERM stopped it (the results
// so far are reported, the scratch folder removed).
int run_mutate(const MutateOptions& options, std::ostream& out, std::ostream& err);

// The bound of one mutant's suite run, from the suite's own time on the unmutated plug-ins.
int64_t mutant_bound_ms(double suite_seconds);

}  // namespace panelsim::mutation

#endif
