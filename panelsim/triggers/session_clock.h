#ifndef PANELSIM_TRIGGERS_SESSION_CLOCK_H
#define PANELSIM_TRIGGERS_SESSION_CLOCK_H

// The clock that the scheduler serves triggers on, in milliseconds from the session's start.
// Virtual time (tests, `panelsim run --virtual-time`): waiting moves the clock at once, and a run
// takes the time of the delays it made ("Delay" skips them), so that ten simulated minutes pass
// in milliseconds and every run of a case happens at the same simulated time. Wall time: waiting
// sleeps, and a run takes the time it took.

#include <chrono>
#include <cstdint>

namespace panelsim::triggers {

class SessionClock {
 public:
  virtual ~SessionClock() = default;
  virtual int64_t now_ms() const = 0;
  // Until the clock reads `ms` (at once when it does already). False when the session is being
  // stopped (SIGINT, SIGTERM) before.
  virtual bool wait_until(int64_t ms) = 0;
  // A run has returned: it took `elapsed_s` of wall time and skipped `skipped_s` of delays that it
  // did not wait through in the session's time.
  virtual void account_run(double elapsed_s, double skipped_s) = 0;
  // True for a clock on which a run's waits are skipped at once (nothing happens meanwhile) rather
  // than waited through in time.
  virtual bool skips_waits() const { return false; }
};

class VirtualClock : public SessionClock {
 public:
  int64_t now_ms() const override { return now_ms_; }
  bool wait_until(int64_t ms) override;
  void account_run(double elapsed_s, double skipped_s) override;

 private:
  int64_t now_ms_ = 0;
};

class WallClock : public SessionClock {
 public:
  WallClock() : start_(std::chrono::steady_clock::now()) {}
  int64_t now_ms() const override;
  bool wait_until(int64_t ms) override;
  void account_run(double, double) override {}

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace panelsim::triggers

#endif
