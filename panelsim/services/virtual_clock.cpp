/*
 * Two process-wide atomic counters: advance moves the clock on, and mark_send copies its present
 * value for peers to measure from.
 */
#include "panelsim/services/virtual_clock.h"

#include <atomic>
#include <cstdint>

namespace panelsim::virtual_clock {
namespace {

std::atomic<int64_t> g_now_ms{0};
std::atomic<int64_t> g_last_send_ms{0};

}  // namespace

void advance(int64_t ms) {
  // A failed exchange reloads now, so the saturated sum is recomputed from the current value.
  int64_t now = g_now_ms.load();
  // Saturates, as the delay service's own count does.
  while (!g_now_ms.compare_exchange_weak(now, ms > INT64_MAX - now ? INT64_MAX : now + ms)) {
  }
}

int64_t now_ms() { return g_now_ms.load(); }

void mark_send() { g_last_send_ms.store(g_now_ms.load()); }

int64_t at_last_send_ms() { return g_last_send_ms.load(); }

}  // namespace panelsim::virtual_clock
