#ifndef PANELSIM_TEST_RUN_RUN_TIMELINE_H
#define PANELSIM_TEST_RUN_RUN_TIMELINE_H

// The runs of a case over time as its summary (the JUnit system-out) shows them: a line where
// each run started and one where it ended, as the trace marks them, for the first kRunsShown
// runs; a case of minutes of periodic triggers runs thousands of times, and its trace has them all.

#include <cstdint>
#include <ostream>
#include <string>

#include "panelsim/triggers/scheduler.h"

namespace panelsim::scenario {

class RunTimeline final : public triggers::RunObserver {
 public:
  static constexpr uint64_t kRunsShown = 100;

  void run_started(const std::string& macro, const std::string& cause, int64_t start_ms) override;
  void run_ended(const triggers::RunRecord& record) override;

  // Nothing when no run started.
  void print(std::ostream& out) const;

 private:
  std::string lines_;
  uint64_t started_ = 0;
};

}  // namespace panelsim::scenario

#endif
