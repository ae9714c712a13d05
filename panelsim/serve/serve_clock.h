#ifndef PANELSIM_SERVE_SERVE_CLOCK_H
#define PANELSIM_SERVE_SERVE_CLOCK_H

// The clock of a served session: wall time from the start, plus (with --virtual-time) the delays
// that the macros made and that "Delay" skipped, and the controls' pauses, steps and speed. So the session follows the user's pokes in real
// time either way, and with virtual time a macro's waits take no wall time. It survives the
// session being made anew after a crash: the time goes on.

#include <chrono>
#include <cstdint>
#include <memory>

#include "panelsim/triggers/session_clock.h"

namespace panelsim::serve {

struct ServeTime {
  // The clock reads anchor_ms at anchor_wall and moves `speed` ms a wall ms from there, unless
  // paused. The controls (pause, step, speed) are for --virtual-time only: without it the session
  // follows the wall clock.
  std::chrono::steady_clock::time_point anchor_wall = std::chrono::steady_clock::now();
  int64_t anchor_ms = 0;
  double speed = 1.0;
  bool paused = false;

  int64_t now_ms() const;
  // When the clock reads `ms`, in wall time (time_point::max() while paused).
  std::chrono::steady_clock::time_point wall_time_of(int64_t ms) const;
  // The clock moved on by `ms` at once: the delays a run skipped, a step.
  void skip(int64_t ms) { anchor_ms += ms; }
  void pause();
  void resume();
  // From now on `speed` ms a wall ms (> 0).
  void set_speed(double speed);
};

class ServeClock : public triggers::SessionClock {
 public:
  // `virtual_time`: the macros' waits are skipped (they take no wall time), else waited through
  // while the session serves the page and its writes.
  ServeClock(ServeTime& time, bool virtual_time) : time_(time), virtual_time_(virtual_time) {}
  int64_t now_ms() const override { return time_.now_ms(); }
  bool wait_until(int64_t ms) override;
  void account_run(double elapsed_s, double skipped_s) override;
  bool skips_waits() const override { return virtual_time_; }

 private:
  ServeTime& time_;
  bool virtual_time_;
};

}  // namespace panelsim::serve

#endif
