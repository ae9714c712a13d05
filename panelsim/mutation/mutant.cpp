/*
 * Names and counts the results of mutants and turns the counts into a macro's score.
 */
#include "panelsim/mutation/mutant.h"

namespace panelsim::mutation {

const char* result_name(MutantResult result) {
  switch (result) {
    case MutantResult::kCaught: return "caught";
    case MutantResult::kSurvived: return "survived";
    case MutantResult::kTimedOut: return "timed out";
    case MutantResult::kCrashed: return "crashed";
    case MutantResult::kNotRun: return "not run";
    case MutantResult::kEquivalent: return "equivalent";
    case MutantResult::kCompileError: return "compile error";
    case MutantResult::kRunError: return "run error";
    case MutantResult::kNotTried: return "not tried";
  }
  return "?";
}

bool counts_as_caught(MutantResult result) {
  return result == MutantResult::kCaught || result == MutantResult::kTimedOut || result == MutantResult::kCrashed;
}

std::vector<size_t> compiled_sources(const PluginBuild& build, const Mutant& mutant) {
  if (mutant.header < 0) return {mutant.source};
  return build.headers[static_cast<size_t>(mutant.header)].sources;
}

// The same three results as in counts_as_caught; a change to one needs the other.
size_t MacroTally::caught() const {
  return count(MutantResult::kCaught) + count(MutantResult::kTimedOut) + count(MutantResult::kCrashed);
}

double MacroTally::score() const {
  // Other results stay out of the score: 3 caught, 1 timed out, 1 survived and 2 not run give 4 of
  // 5, so 80.
  const size_t tried = caught() + survived();
  return tried == 0 ? -1 : 100.0 * static_cast<double>(caught()) / static_cast<double>(tried);
}

MacroTally tally(const std::vector<Mutant>& mutants, const std::string& macro) {
  MacroTally t;
  for (const Mutant& m : mutants) {
    // The result's number is the index, so kNotTried must stay the last enumerator: it sizes the
    // array.
    if (m.macro == macro) ++t.by_result[static_cast<size_t>(m.result)];
  }
  return t;
}

}  // namespace panelsim::mutation
