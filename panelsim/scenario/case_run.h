#ifndef PANELSIM_SCENARIO_CASE_RUN_H
#define PANELSIM_SCENARIO_CASE_RUN_H

// One case, in this process: a fresh folder, a fresh session of the project, what the case
// gives, its peers, its runs, then its expectations. The runner calls this in a child process,
// so that a crash or a hang ends only the case.

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "panelsim/project/project_file.h"
#include "panelsim/project/run_limits.h"
#include "panelsim/plugins/resident_plugins.h"
#include "panelsim/scenario/case_report.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

// Where a case is, in memory that the case's process shares with the runner: the runner bounds
// the runs by their time limits and what follows them (stopping the peers, the checks) by a
// bound of its own, and blames a hang on the phase it happened in. Written without a system
// call, read by the runner only when a bound has passed.
enum class CasePhase : int { kRuns = 0, kStoppingPeers = 1, kChecking = 2 };
struct PhaseMark {
  std::atomic<int> phase{0};
  std::atomic<int64_t> since_ns{0};  // steady_clock, when the phase began
  void set(CasePhase p);
};

struct CaseSettings {
  std::filesystem::path folder;       // emptied and made for the case; its data files live here
  std::filesystem::path plugin_dir;   // empty: the project's
  bool update_golden = false;
  std::filesystem::path golden_writes;  // the run's notes of who wrote which golden (golden.h)
  PhaseMark* phase = nullptr;         // null: not marked
  ResidentPlugins* resident_plugins = nullptr;  // the case's process keeps its plug-ins loaded
};

// What a case keeps of a long text in memory and in its report: the first and the last bytes,
// with the rest cut and said so; the whole text is in `file` (written by the caller).
constexpr size_t kKeptOutputHead = 48 * 1024;
constexpr size_t kKeptOutputTail = 16 * 1024;
std::string output_excerpt(const std::string& head, const std::string& tail, uint64_t total,
                           const std::filesystem::path& file, bool file_whole);

// The run limits that the case sets itself (`run.timeout_ms`), named for the stop message; they
// replace the project's [run] ones (project/run_limits.h).
RunLimitSettings case_run_limits(const Case& c);

// `project` as load_project read it, with an absolute folder. The macro's own crash or hang is
// not contained here; everything else becomes the report.
CaseReport run_case(const Project& project, const Case& c, const CaseSettings& settings);

}  // namespace panelsim::scenario

#endif
