/*
 * Converts between steady wall time and session time through one offset, skipped_ms, kept in the
 * ServeTime that ServeClock only refers to, so another clock on the same ServeTime reads on
 * without a jump.
 */
#include "panelsim/serve/serve_clock.h"

#include <cmath>
#include <thread>

#include "panelsim/dispatch/run_guard.h"

namespace panelsim::serve {

int64_t ServeTime::now_ms() const {
  const auto wall = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() + skipped_ms;
}

std::chrono::steady_clock::time_point ServeTime::wall_time_of(int64_t ms) const {
  // The inverse of now_ms(): with skipped_ms at 500, a reading of 2000 falls 1500 ms after start.
  return start + std::chrono::milliseconds(ms - skipped_ms);
}

bool ServeClock::wait_until(int64_t ms) {
  // In slices, so that SIGINT or SIGTERM ends a long wait within a tenth of a second.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  while (now_ms() < ms) {
    if (InterruptScope::signal_seen() != 0) return false;
    const auto until = time_.wall_time_of(ms);
    const auto slice_end = std::chrono::steady_clock::now() + kSlice;
    std::this_thread::sleep_until(until < slice_end ? until : slice_end);
  }
  // Also false when the signal came during the last slice, or when `ms` had already passed.
  return InterruptScope::signal_seen() == 0;
}

void ServeClock::account_run(double, double skipped_s) {
  time_.skipped_ms += static_cast<int64_t>(std::llround(skipped_s * 1000.0));
}

}  // namespace panelsim::serve
