#ifndef PANELSIM_SESSION_RUN_SEQUENCE_CLOCK_H
#define PANELSIM_SESSION_RUN_SEQUENCE_CLOCK_H

// The time of a session whose macros are run one after another by hand (`panelsim run MACRO`,
// a scenario case's runs), for its trace: milliseconds from the start of its first run, of wall
// time, or under virtual time the milliseconds that "Delay" skipped since then (so the times are
// the same on every run of a case, as a session of triggers counts virtual time). A session of
// triggers gives the trace its own clock instead (triggers/triggered_session.h).
//
// The wall clock is read for every trace line, and an exact read costs more than a request:
// the exact time is read again only when the system's coarse clock has ticked or after
// kReadsPerExactRead reads, so a line's time may lag by a few milliseconds behind a request that
// waited (never more than one tick of the coarse clock, 4 ms on most systems).

#include <chrono>
#include <cstdint>

#include "panelsim/dispatch/trace.h"

namespace panelsim {

class RunSequenceClock {
 public:
  explicit RunSequenceClock(bool virtual_time) : virtual_time_(virtual_time) {}
  // At the start of each run: the first one starts the clock.
  void start();
  // 0 before the first run.
  int64_t now_ms() const;
  // For Trace::set_clock; the clock must outlive the trace's use of it.
  TraceClock trace_clock() const;

 private:
  static constexpr int kReadsPerExactRead = 16;
  int64_t wall_ms() const;

  bool virtual_time_;
  bool started_ = false;
  std::chrono::steady_clock::time_point wall_start_{};
  int64_t virtual_start_ms_ = 0;
  // The last exact read, and the coarse clock then.
  mutable int64_t exact_ms_ = 0;
  mutable int64_t coarse_ns_ = -1;
  mutable int reads_since_exact_ = 0;
};

}  // namespace panelsim

#endif
