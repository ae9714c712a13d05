#ifndef PANELSIM_CASE_POOL_CASE_POOL_H
#define PANELSIM_CASE_POOL_CASE_POOL_H

// The pool of case processes of one run: cases are handed out while children are free or may be
// made (up to `jobs` at once), a child that retired or died is replaced, its queued cases go to
// another, and each report is passed on as it comes. While it runs, the runner is the subreaper
// of what the children forked, and a guardian process ends the children's groups should the
// runner be killed outright (guardian.h).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "panelsim/case_pool/case_process.h"
#include "panelsim/scenario/case_report.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

struct PoolCase {
  const Case* scenario_case;
  std::filesystem::path folder;
  double run_timeout_s = 0;   // each run's limit, as the case's session settles it
  bool exclusive = false;     // needs the machine's ports or CAN bus to itself: waits for the one before
};

struct PoolSettings {
  int jobs = 1;  // children at once, at least 1
  // Runs case number n in a child (CaseProcess).
  CaseBody body;
  CaseFolders folders;
  // Each case's report, as it comes, by the case's number; then, once a wake of the runner
  // brought any, `woke`.
  std::function<void(size_t, CaseReport)> done;
  std::function<void()> woke;
  // Asked after each wake: true ends the running cases and runs no more (the runner's
  // --fail-fast); unset: every case runs.
  std::function<bool()> stop_early;
};

// Runs `cases` until each has its report, or a SIGINT or SIGTERM came (StopSignals, which the
// caller holds): then the running cases are ended and reported as interrupted, and the rest is
// not run; so too once `stop_early` says so, without a signal. Returns that signal, or 0.
// Throws std::runtime_error when no child can be made.
int run_in_pool(const std::vector<PoolCase>& cases, const PoolSettings& settings);

}  // namespace panelsim::scenario

#endif
