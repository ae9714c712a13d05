#ifndef PANELSIM_TRIGGERS_TRIGGERED_SESSION_H
#define PANELSIM_TRIGGERS_TRIGGERED_SESSION_H

// The scheduler on a simulator session: the project's triggers read (and checked against the
// loaded plug-ins), the session's runs, and its clock, virtual or wall time. What `panelsim run
// --for`, a scenario case of steps and `panelsim serve` drive.

#include <memory>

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

 private:
  class Runner : public MacroRunner {
   public:
    explicit Runner(Simulator& simulator) : simulator_(simulator) {}
    MacroRun run(const std::string& macro, int16_t arg) override;

   private:
    Simulator& simulator_;
  };

  Runner runner_;
  std::unique_ptr<SessionClock> clock_;
  std::unique_ptr<Scheduler> scheduler_;
};

}  // namespace panelsim::triggers

#endif
