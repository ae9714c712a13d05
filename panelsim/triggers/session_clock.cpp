#include "panelsim/triggers/session_clock.h"

#include <cmath>
#include <thread>

#include "panelsim/dispatch/run_guard.h"

namespace panelsim::triggers {

bool VirtualClock::wait_until(int64_t ms) {
  if (ms > now_ms_) now_ms_ = ms;
  return InterruptScope::signal_seen() == 0;
}

void VirtualClock::account_run(double, double skipped_s) {
  now_ms_ += static_cast<int64_t>(std::llround(skipped_s * 1000.0));
}

int64_t WallClock::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

bool WallClock::wait_until(int64_t ms) {
  // In slices, so that SIGINT or SIGTERM ends a long wait within a tenth of a second.
  constexpr int64_t kSliceMs = 100;
  for (int64_t now = now_ms(); now < ms; now = now_ms()) {
    if (InterruptScope::signal_seen() != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms - now < kSliceMs ? ms - now : kSliceMs));
  }
  return InterruptScope::signal_seen() == 0;
}

}  // namespace panelsim::triggers
