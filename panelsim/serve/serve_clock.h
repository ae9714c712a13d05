#ifndef PANELSIM_SERVE_SERVE_CLOCK_H
#define PANELSIM_SERVE_SERVE_CLOCK_H

// The clock of a served session: wall time from the start, plus (with --virtual-time) the delays
// that the macros made and that "Delay" skipped. So the session follows the user's pokes in real
// time either way, and with virtual time a macro's waits take no wall time. It survives the
// session being made anew after a crash: the time goes on.

#include <chrono>
#include <cstdint>
#include <memory>

#include "panelsim/triggers/session_clock.h"

namespace panelsim::serve {

struct ServeTime {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int64_t skipped_ms = 0;  // the delays skipped so far

  int64_t now_ms() const;
  // When the clock reads `ms`, in wall time.
  std::chrono::steady_clock::time_point wall_time_of(int64_t ms) const;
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
