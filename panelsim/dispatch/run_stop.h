#ifndef PANELSIM_DISPATCH_RUN_STOP_H
#define PANELSIM_DISPATCH_RUN_STOP_H

// "Stop the run now": set when a top-level run's time is up or SIGINT/SIGTERM arrived (or the
// session gives up on the run), and read by the dispatcher and by work that can last long inside
// one request (a delay, a socket wait, a SQL statement's progress handler), which gives up so that
// the run ends within a moment; the dispatcher then ends the run before the macro sees the answer
// (run_guard.h). One flag for the process; setting and reading it is async-signal-safe.

#include <csignal>
#include <cstdint>

namespace panelsim {

namespace run_state {
// Hidden: every request reads them, directly rather than through the GOT.
[[gnu::visibility("hidden")]] extern volatile std::sig_atomic_t stop_cause;  // a RunEnd of run_guard.h; 0 while the run goes on
[[gnu::visibility("hidden")]] extern volatile std::sig_atomic_t in_plugin;   // 1 while plug-in code runs, 0 while panelsim's does
}  // namespace run_state

// True while the running run must stop. One load: the dispatcher asks on every request.
inline bool run_stop_requested() { return run_state::stop_cause != 0; }
// Leaves the guarded run (run_guard.h) for the stop flag's cause when the flag is set; returns
// only when no guarded run is in progress.
void leave_run_if_stopped();
// The session gives up on the running run (reported as interrupted); clear_run_stop() undoes it.
// A guarded run clears it when it starts and when it ends.
void request_run_stop();
// The session ends while the run waits: it leaves at its request, as cut off (RunEnd::kCutOff).
void request_run_cut_off();
void clear_run_stop();

// With --virtual-time a "Delay" does not sleep; the time it skipped still counts towards the
// run's time limit. The service that skipped it calls this.
void run_clock_skip(int64_t milliseconds);
// The milliseconds left of the running run's time limit (its virtual time counted as above), so
// that a run that waits on the wall clock wakes at its limit, where the limit's timer stops it;
// INT64_MAX without a limit or outside a run.
int64_t run_time_left_ms();

}  // namespace panelsim

#endif
