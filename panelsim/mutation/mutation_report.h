#ifndef PANELSIM_MUTATION_MUTATION_REPORT_H
#define PANELSIM_MUTATION_MUTATION_REPORT_H

// What panelsim mutate reports: on the console a line per mutant that survived or timed out and
// a score per macro; mutants.json with every mutant; mutants.html beside the suite's coverage
// report, each surviving mutant shown on its line of the source.

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "panelsim/mutation/mutant.h"
#include "panelsim/mutation/plugin_build.h"

namespace panelsim::mutation {

struct MutationRun {
  std::filesystem::path scenarios;
  std::vector<std::string> macros;             // in the project's order
  std::map<std::string, PluginBuild> builds;   // by macro
  std::vector<Mutant> mutants;
  int64_t bound_ms = 0;
  double seconds = 0;
};

// The file of a mutant as messages name it.
std::filesystem::path mutant_file(const MutationRun& run, const Mutant& mutant);

// A path as the reports show it: relative to the current folder when inside it.
std::string shown_file(const std::filesystem::path& path);

void print_console_report(std::ostream& out, const MutationRun& run);
// Writes mutants.json and mutants.html into `folder`; returns what went wrong, or "".
std::string write_reports(const std::filesystem::path& folder, const MutationRun& run);

}  // namespace panelsim::mutation

#endif
