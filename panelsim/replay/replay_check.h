#ifndef PANELSIM_REPLAY_REPLAY_CHECK_H
#define PANELSIM_REPLAY_REPLAY_CHECK_H

// What a replay did, followed as its case runs, and where it parts from the recording: each
// macro's runs in order (trigger, start and end within the tolerance, result), each device's
// writes in order, each difference at the first time it shows
// ("at 12.350 s paircopy wrote holding 1 = [48879] to plc; the recording has [258]").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panelsim/partners/modbus_write_watch.h"
#include "panelsim/replay/replay_plan.h"
#include "panelsim/scenario/case_report.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim::replay {

class ReplayWatch final : public triggers::RunObserver, public scenario::ModbusWriteListener {
 public:
  struct Run {
    std::string macro;
    std::string cause;
    int64_t start_ms = 0;
    std::optional<int64_t> end_ms;
    std::optional<int> result;
    std::string stopped;
  };
  struct Write {
    std::string macro;  // of the run that made it; empty: a step's
    int64_t at_ms = 0;
    scenario::ModbusSlave::Write write;
  };

  void run_started(const std::string& macro, const std::string& cause, int64_t start_ms) override;
  void run_ended(const triggers::RunRecord& record) override;
  void run_cut_off(const triggers::RunRecord& record) override;
  void device_written(const std::string& device, const scenario::ModbusSlave::Write& write, int64_t at_ms) override;

  const std::map<std::string, std::vector<Run>>& runs() const { return runs_; }
  const std::map<std::string, std::vector<Write>>& writes() const { return writes_; }

 private:
  std::map<std::string, std::vector<Run>> runs_;
  std::map<std::string, std::vector<Write>> writes_;
  std::string running_;  // the macro whose run is going on
};

struct Divergence {
  int64_t at_ms = 0;
  std::string text;  // what differs, without the time
};

// The differences between the plan's recorded runs and device writes and what the watch saw, and
// those of the case's other expectations (registers at the end, bytes sent, failures) from its
// report, at the end; in the order of their times.
std::vector<Divergence> divergences(const ReplayPlan& plan, const ReplayWatch& watch, const scenario::CaseReport& report);

// "12.350 s".
std::string replay_time_text(int64_t ms);

}  // namespace panelsim::replay

#endif
