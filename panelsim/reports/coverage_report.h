#ifndef PANELSIM_REPORTS_COVERAGE_REPORT_H
#define PANELSIM_REPORTS_COVERAGE_REPORT_H

// `panelsim test --coverage DIR`: which lines and branches of the macros the cases ran.
// Plug-ins built with coverage (add_macro_plugin COVERAGE, or MACRO_COVERAGE) carry gcc's
// counters, and libgcov in the plug-in writes them when the plug-in is unloaded: at the end of
// every case's session, in the case's process, also after a crash or a stop that the session
// contained. The counts go to DIR/counts (GCOV_PREFIX), where libgcov adds them to what earlier
// cases and other processes wrote, under a file lock. Afterwards gcovr reads them with gcov and
// writes the HTML report and the Cobertura XML; a line per macro goes to the console. gcovr's
// interpreter is started before the cases, so that its imports are done while they run
// (gcovr_runner.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace panelsim::scenario {

struct CoveredMacro {
  std::string name;    // the macro's name in the project
  std::string target;  // its plug-in's file name without ".so": the target that built and counts it
};

// The files of the report in DIR.
inline constexpr char kCoverageHtml[] = "index.html";
inline constexpr char kCoverageCobertura[] = "cobertura.xml";

// How long gcovr may take to write the report after the cases, unless the option says.
inline constexpr char kCoverageTimeoutOption[] = "--coverage-timeout";
inline constexpr int64_t kDefaultCoverageTimeoutMs = 5 * 60 * 1000;

struct CoverageLimits {
  int64_t timeout_ms = kDefaultCoverageTimeoutMs;  // 0: none
  // Readable when a signal came to panelsim; then `stop_signal` reads it: SIGINT or SIGTERM,
  // which end gcovr, or 0. -1: nothing ends it early.
  int stop_fd = -1;
  std::function<int()> stop_signal;
};

// Before the cases: takes DIR for the report, finds gcovr and starts loading it, clears DIR of
// an earlier report and points the counts of the case processes' plug-ins at DIR/counts. DIR must
// be new, empty or the folder of an earlier report, which panelsim marks with a file
// .panelsim-coverage: one that holds other files is refused, so that no file of the user's is
// overwritten or removed. Returns what stops it, or "".
std::string start_coverage(const std::filesystem::path& dir);

// After the cases: writes the report of the counts in DIR and prints for each macro with counts
// "chainplot1  lines 93.1 %  branches 80.0 %". The report names files relative to the folder that
// holds `scenario_folder` and the projects of the plug-ins' builds (coverage_paths.h). gcovr is
// ended when it takes longer than `limits` allow, or at a stop. Returns what went wrong (no plug-in
// of `plugin_folder` counted, gcovr failed, was ended), or "".
std::string write_coverage(const std::filesystem::path& dir, const std::vector<CoveredMacro>& macros,
                           const std::filesystem::path& scenario_folder, const std::filesystem::path& plugin_folder,
                           const CoverageLimits& limits, std::ostream& out);

}  // namespace panelsim::scenario

#endif
