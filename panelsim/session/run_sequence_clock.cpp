/*
 * Counts a session's milliseconds from the first start(), which later calls leave alone, on the
 * virtual clock or on a cached wall time that const reads refresh through mutable fields.
 */
#include "panelsim/session/run_sequence_clock.h"

#include <time.h>

#include "panelsim/services/virtual_clock.h"

namespace panelsim {

void RunSequenceClock::start() {
  if (started_) return;
  started_ = true;
  coarse_ns_ = -1;  // the first read is exact
  if (virtual_time_) {
    virtual_start_ms_ = virtual_clock::now_ms();
  } else {
    wall_start_ = std::chrono::steady_clock::now();
  }
}

int64_t RunSequenceClock::now_ms() const {
  if (!started_) return 0;
  if (virtual_time_) return virtual_clock::now_ms() - virtual_start_ms_;
  return wall_ms();
}

int64_t RunSequenceClock::wall_ms() const {
  timespec coarse{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse);
  const int64_t coarse_ns = static_cast<int64_t>(coarse.tv_sec) * 1000000000 + coarse.tv_nsec;
  // While the coarse clock stands still, the 15 reads after an exact one return the cached value
  // and the 16th is exact again; a tick gives an exact read at once and restarts the count.
  if (coarse_ns != coarse_ns_ || ++reads_since_exact_ >= kReadsPerExactRead) {
    coarse_ns_ = coarse_ns;
    reads_since_exact_ = 0;
    exact_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall_start_)
                    .count();
  }
  return exact_ms_;
}

TraceClock RunSequenceClock::trace_clock() const {
  return {[](const void* clock) { return static_cast<const RunSequenceClock*>(clock)->now_ms(); }, this};
}

}  // namespace panelsim
