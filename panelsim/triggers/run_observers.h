#ifndef PANELSIM_TRIGGERS_RUN_OBSERVERS_H
#define PANELSIM_TRIGGERS_RUN_OBSERVERS_H

// The scheduler tells one RunObserver of its runs; this one tells several, in the order given
// (the trace's run marks and a live view, say).

#include <string>
#include <utility>
#include <vector>

#include "panelsim/triggers/scheduler.h"

namespace panelsim::triggers {

class RunObservers final : public RunObserver {
 public:
  // Each of `observers` must outlive this one.
  explicit RunObservers(std::vector<RunObserver*> observers) : observers_(std::move(observers)) {}

  void run_started(const std::string& macro, const std::string& cause, int64_t start_ms) override;
  void run_ended(const RunRecord& record) override;
  void run_cut_off(const RunRecord& record) override;

 private:
  std::vector<RunObserver*> observers_;
};

}  // namespace panelsim::triggers

#endif
