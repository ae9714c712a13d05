#include "panelsim/core/run_stop.h"

#include <atomic>

namespace panelsim {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void request_run_stop() { g_stop.store(true, std::memory_order_relaxed); }
void clear_run_stop() { g_stop.store(false, std::memory_order_relaxed); }
bool run_stop_requested() { return g_stop.load(std::memory_order_relaxed); }

}  // namespace panelsim
