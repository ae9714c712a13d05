#ifndef PANELSIM_CORE_RUN_STOP_H
#define PANELSIM_CORE_RUN_STOP_H

// "Stop the run now": set when the session gives up on a run (its time ran out, or it was
// interrupted), so that work which can last long inside one request, such as a SQL statement,
// gives up too instead of holding the session. One flag for the process; setting it is
// async-signal-safe.

namespace panelsim {

void request_run_stop();
void clear_run_stop();
bool run_stop_requested();

}  // namespace panelsim

#endif
