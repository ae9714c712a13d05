#include "panelsim/session/run_sequence_clock.h"

#include "panelsim/services/virtual_clock.h"

namespace panelsim {

void RunSequenceClock::start() {
  if (started_) return;
  started_ = true;
  if (virtual_time_) {
    virtual_start_ms_ = virtual_clock::now_ms();
  } else {
    wall_start_ = std::chrono::steady_clock::now();
  }
}

int64_t RunSequenceClock::now_ms() const {
  if (!started_) return 0;
  if (virtual_time_) return virtual_clock::now_ms() - virtual_start_ms_;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall_start_).count();
}

TraceClock RunSequenceClock::trace_clock() const {
  return {[](const void* clock) { return static_cast<const RunSequenceClock*>(clock)->now_ms(); }, this};
}

}  // namespace panelsim
