#ifndef PANELSIM_CORE_RUN_STOP_H
#define PANELSIM_CORE_RUN_STOP_H

// "The run must stop now": set when a top-level run's time is up or SIGINT/SIGTERM arrived, and
// read by the dispatcher and by services that wait (a delay, a socket, an SQL statement's progress
// handler), which give up their wait so that the run ends within a moment; the dispatcher then
// ends the run before the macro sees the answer. Async-signal-safe and process-wide, like the
// dispatcher that plug-ins call; run_guard.cpp alone writes it.

#include <csignal>
#include <cstdint>

namespace panelsim {

namespace run_state {
extern volatile std::sig_atomic_t stop_cause;  // a RunEnd of run_guard.h; 0 while the run goes on
extern volatile std::sig_atomic_t in_plugin;   // 1 while plug-in code runs, 0 while panelsim's does
}  // namespace run_state

// True while the running top-level run must stop; always false outside a guarded run.
inline bool run_must_stop() { return run_state::stop_cause != 0; }

// With --virtual-time a "Delay" does not sleep; the time it skipped still counts towards the
// run's time limit. The service that skipped it calls this.
void run_clock_skip(int64_t milliseconds);

}  // namespace panelsim

#endif
