#ifndef PANELSIM_TRIGGERS_TRIGGERED_SESSION_H
#define PANELSIM_TRIGGERS_TRIGGERED_SESSION_H

// The scheduler on a simulator session: the project's triggers read (and checked against the
// loaded plug-ins), the session's runs, its device areas that the triggers watch, polled at their
// device's poll_ms, and its clock, virtual or wall time. What `panelsim run --for`, a scenario
// case of steps and `panelsim serve` drive.

#include <functional>
#include <memory>

#include "panelsim/registers/register_set.h"
#include "panelsim/session/register_write.h"
#include "panelsim/session/simulator.h"
#include "panelsim/triggers/scheduler.h"
#include "panelsim/triggers/session_clock.h"

namespace panelsim::triggers {

class TriggeredSession {
 public:
  // Throws ProjectError for a trigger that the project file gets wrong.
  TriggeredSession(Simulator& simulator, bool virtual_time, SchedulerSettings settings = {});
  // The same on a clock of the caller's (a live session's).
  TriggeredSession(Simulator& simulator, std::unique_ptr<SessionClock> clock, SchedulerSettings settings = {});

  Scheduler& scheduler() { return *scheduler_; }
  const Scheduler& scheduler() const { return *scheduler_; }

  // Stores `set` as every write from outside is stored (panelsim/session/register_write.h), tells
  // `stored` (may be empty) what it came to, then serves the triggers on what it changed.
  RegisterWrite write(const RegisterSet& set, const std::function<void(const RegisterWrite&)>& stored = {});

 private:
  class Runner : public MacroRunner {
   public:
    explicit Runner(Simulator& simulator) : simulator_(simulator) {}
    MacroRun run(const std::string& macro, int16_t arg) override;

   private:
    Simulator& simulator_;
  };

  // The session's device areas, read through its Modbus links.
  class DevicePoller : public AreaPoller {
   public:
    explicit DevicePoller(Simulator& simulator) : simulator_(simulator) {}
    int32_t poll(size_t area) override;

   private:
    Simulator& simulator_;
  };

  Simulator& simulator_;
  Runner runner_;
  DevicePoller poller_;
  std::unique_ptr<SessionClock> clock_;
  TraceClockScope trace_clock_;  // the trace's lines carry the session clock's time
  std::unique_ptr<Scheduler> scheduler_;
};

}  // namespace panelsim::triggers

#endif
