#ifndef PANELSIM_MUTATION_MUTANT_H
#define PANELSIM_MUTATION_MUTANT_H

// One mutant of a macro and what became of it, and a macro's tally of its mutants.

#include <cstddef>
#include <string>
#include <vector>

#include "panelsim/mutation/mutation_points.h"
#include "panelsim/mutation/plugin_build.h"

namespace panelsim::mutation {

enum class MutantResult {
  kCaught,        // a case failed
  kSurvived,      // every case passed
  kTimedOut,      // the suite did not end within the bound, or a run hit its own time limit: caught
  kCrashed,       // the macro crashed in a case, or the suite's run itself died: caught
  kNotRun,        // on a line that the suite never ran
  kEquivalent,    // compiles to the original's code
  kCompileError,  // did not compile or link: never counted as caught
  kRunError,      // the suite could not run on it (a refused plug-in): never counted
  kNotTried,      // the mutation run was stopped first
};

// The word reports use for a result ("caught", "timed out", ...).
const char* result_name(MutantResult result);
// Whether a result counts as caught for the score.
bool counts_as_caught(MutantResult result);

struct Mutant {
  std::string macro;
  size_t source = 0;  // into the macro's PluginBuild::sources: the file mutated, or one that includes it
  int header = -1;    // into the macro's PluginBuild::headers when the mutated file is a header
  MutationPoint point;
  MutantResult result = MutantResult::kNotTried;
  std::string caught_by;  // the case that failed, if one did
  std::string detail;     // the first compile error, the crash, the bound
  double seconds = 0;     // compile, link and suite
};

// The sources of `build` that a mutant is compiled as: its own, or every one that includes its header.
std::vector<size_t> compiled_sources(const PluginBuild& build, const Mutant& mutant);

struct MacroTally {
  size_t by_result[static_cast<size_t>(MutantResult::kNotTried) + 1] = {};
  size_t count(MutantResult result) const { return by_result[static_cast<size_t>(result)]; }
  size_t caught() const;    // caught, timed out and crashed
  size_t survived() const { return count(MutantResult::kSurvived); }
  // caught / (caught + survived) in percent; negative when nothing was tried.
  double score() const;
};

MacroTally tally(const std::vector<Mutant>& mutants, const std::string& macro);

}  // namespace panelsim::mutation

#endif
