/*
 * Converts between the steady wall clock and session milliseconds, using an anchor pair and a
 * speed. ServeClock holds a reference to a ServeTime, so a pause, skip or speed change made there
 * shows in its waits at the next look.
 */
#include "panelsim/serve/serve_clock.h"

#include <cmath>
#include <thread>

#include "panelsim/dispatch/run_guard.h"

namespace panelsim::serve {

int64_t ServeTime::now_ms() const {
  if (paused) return anchor_ms;
  const auto wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - anchor_wall);
  return anchor_ms + static_cast<int64_t>(std::floor(wall.count() * speed));
}

std::chrono::steady_clock::time_point ServeTime::wall_time_of(int64_t ms) const {
  if (paused) return std::chrono::steady_clock::time_point::max();
  const std::chrono::duration<double, std::milli> wall((static_cast<double>(ms - anchor_ms)) / speed);
  // Rounded up because now_ms() rounds down: at speed 3, 10 ms ahead is 3.33 wall ms, and waking
  // earlier would still read 9.
  return anchor_wall + std::chrono::ceil<std::chrono::steady_clock::duration>(wall);
}

void ServeTime::pause() {
  if (paused) return;
  // Read before `paused` is set; afterwards now_ms() would return the old anchor.
  anchor_ms = now_ms();
  paused = true;
}

void ServeTime::resume() {
  if (!paused) return;
  anchor_wall = std::chrono::steady_clock::now();
  paused = false;
}

void ServeTime::set_speed(double new_speed) {
  // Re-anchored, so that the time read so far stays as it was.
  anchor_ms = now_ms();
  anchor_wall = std::chrono::steady_clock::now();
  speed = new_speed;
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
  return InterruptScope::signal_seen() == 0;
}

void ServeClock::account_run(double, double skipped_s) {
  // Only the skipped delay is added, since wall time already covers the elapsed part: 1.5 s
  // skipped moves the clock by 1500 ms, whatever the speed.
  time_.skip(static_cast<int64_t>(std::llround(skipped_s * 1000.0)));
}

}  // namespace panelsim::serve
