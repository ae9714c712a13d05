#include "panelsim/services/io_words.h"

#include <cerrno>
#include <chrono>

#include <poll.h>

#include "panelsim/core/run_stop.h"

namespace panelsim::io_words {

int wait_ready(int fd, short events, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return 1;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
    if (run_stop_requested()) return 0;  // the run ends: give up the wait
  }
}

}  // namespace panelsim::io_words
