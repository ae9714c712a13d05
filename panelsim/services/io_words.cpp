/*
 * Waits on a descriptor with poll against a fixed deadline, so interruptions do not lengthen the
 * wait.
 */
#include "panelsim/services/io_words.h"

#include <cerrno>
#include <chrono>

#include <poll.h>

#include "panelsim/dispatch/run_stop.h"

namespace panelsim::io_words {

int milliseconds_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Never negative, since poll would take that as waiting forever; a remainder below 1 ms counts
  // as 0.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int wait_ready(int fd, short events, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds_left(deadline));
    // poll also reports errors and hang-ups here, which the caller's next read or write then
    // meets.
    if (ready > 0) return 1;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
    if (run_stop_requested()) return 0;  // the run ends: give up the wait
  }
}

}  // namespace panelsim::io_words
