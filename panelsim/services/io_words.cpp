#include "panelsim/services/io_words.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>

#include "panelsim/dispatch/run_fiber.h"
#include "panelsim/dispatch/run_stop.h"

namespace panelsim::io_words {
namespace {

constexpr int kSliceMs = 10;

}  // namespace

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
    // A run that the session serves in time waits in slices and lets the session serve what
    // fell due in between (a write from the page, a poll), as its Delay would.
    pollfd entry{fd, events, 0};
    const int left = milliseconds_left(deadline);
    const int ready = ::poll(&entry, 1, RunFiber::serving_time() ? std::min(left, kSliceMs) : left);
    if (ready > 0) return 1;
    if (ready == 0) {
      if (milliseconds_left(deadline) == 0) return 0;
      RunFiber::wait(0);
      if (run_stop_requested()) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
    if (run_stop_requested()) return 0;  // the run ends: give up the wait
  }
}

}  // namespace panelsim::io_words
