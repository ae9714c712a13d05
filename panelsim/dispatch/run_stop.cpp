/*
 * Keeps one stop cause for the process, and the first request wins: a later one of either kind
 * changes nothing until clear_run_stop() sets the flag to 0.
 */
#include "panelsim/dispatch/run_stop.h"

#include "panelsim/dispatch/run_guard.h"

namespace panelsim {

namespace run_state {
volatile std::sig_atomic_t stop_cause = 0;
volatile std::sig_atomic_t in_plugin = 0;
}  // namespace run_state

void request_run_stop() {
  if (run_state::stop_cause == 0) run_state::stop_cause = static_cast<std::sig_atomic_t>(RunEnd::kInterrupted);
}

void request_run_cut_off() {
  if (run_state::stop_cause == 0) run_state::stop_cause = static_cast<std::sig_atomic_t>(RunEnd::kCutOff);
}

void clear_run_stop() { run_state::stop_cause = 0; }

}  // namespace panelsim
