#ifndef PANELSIM_MUTATION_MUTANT_TRIAL_H
#define PANELSIM_MUTATION_MUTANT_TRIAL_H

// Trying one mutant in a slot of its own scratch folder: the changed file compiled with its own
// compile command, or for a header the plug-in's sources that include it compiled with its
// mutated copy first on their include path (objects whose code equals the originals' are
// equivalent), the plug-in linked again from its objects into the slot's plug-in folder, and the
// suite run against that folder.
// A slot tries one mutant at a time; slots run side by side.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "panelsim/mutation/mutant.h"
#include "panelsim/mutation/plugin_build.h"
#include "panelsim/mutation/suite_run.h"

namespace panelsim::mutation {

struct TrialSettings {
  std::filesystem::path scenarios;
  std::filesystem::path plugin_dir;  // the build's plug-ins, which every slot's folder links to
  int jobs = 1;                      // the suite's -j
  int64_t bound_ms = 0;              // each suite run's bound
  std::string filter;                // the cases run; empty: every case
  int stop_fd = -1;
};

// The unmutated sources, each compiled once before the mutants in one of the slots: an object's
// code with its slot's folder masked, so that any slot's mutant compares with it. A source that
// includes a header of the macro's own is also compiled with the header's unmutated copy where
// its mutants' copies go: gcc's coverage data checksums the file names of the code it counts.
struct OriginalSource {
  std::string text;
  std::string code;     // empty when it did not compile
  std::string problem;  // the compiler's first error
};
// `header` -1: the source as the build compiles it; else with that header's copy.
std::string original_key(const PluginBuild& build, size_t source, int header = -1);

class TrialSlot {
 public:
  // `folder`s of one run's slots have names of one length (their masks must line up).
  TrialSlot(std::filesystem::path folder, const TrialSettings& settings);
  // The unmutated source compiled in this slot; what went wrong in its `problem`.
  OriginalSource compile_original(const PluginBuild& build, size_t source, int header = -1);
  // Fills in `mutant`'s result, detail, case and time. `build` is the mutant's macro's plug-in,
  // `originals` every source's by original_key. Throws std::exception when a file of the slot
  // cannot be written or read.
  void run(const PluginBuild& build, const std::map<std::string, OriginalSource>& originals, Mutant* mutant);

 private:
  std::filesystem::path source_copy(const PluginBuild& build, size_t source) const;
  std::filesystem::path object_of(const PluginBuild& build, size_t source) const;
  // Compiles `text` as the source's copy, `first_includes` searched first; "" or the compiler's
  // first error.
  std::string compile(const PluginBuild& build, size_t source, const std::string& text,
                      const std::vector<std::filesystem::path>& first_includes = {});
  // Writes `text` as the copies of `header`; the include folders to search first, relative to the
  // slot's folder (so that every slot's objects name the same file).
  std::vector<std::filesystem::path> place_header(const PluginBuild& build, int header, const std::string& text);
  // Compiles the mutant's changed sources: "" or the first error, and whether every object's code
  // is its original's.
  std::string compile_mutant(const PluginBuild& build, const std::map<std::string, OriginalSource>& originals,
                             const Mutant& mutant, std::vector<size_t>* changed, bool* equivalent);
  // The code of the source's object, this slot's folder masked where the object names it.
  std::string masked_code(const PluginBuild& build, size_t source) const;

  std::filesystem::path folder_;
  const TrialSettings& settings_;
};

}  // namespace panelsim::mutation

#endif
