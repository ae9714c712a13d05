#ifndef PANELSIM_SESSION_RUN_REPORT_H
#define PANELSIM_SESSION_RUN_REPORT_H

// The console report of a top-level run that did not return: a crash (the signal, where it
// happened, the macros running, the last request), a stop at a limit, or an interrupt (where the
// macro was, the macros running, the last request).

#include <ostream>
#include <string>
#include <vector>

#include "panelsim/dispatch/run_guard.h"

namespace panelsim {

// Nothing for a run that returned. `plugins` are the files of the loaded plug-ins: the report
// names the innermost plug-in frame when the crash lies outside them, and for a stopped run
// where the macro was: the instruction interrupted, or the call of the request it was making.
void print_run_report(std::ostream& out, const RunOutcome& outcome, const RunLimits& limits,
                      const std::vector<std::string>& plugins);

// The run's last request as its trace line: `#N {"macro":...,"command":...,...}`; "none" when the
// run made none.
std::string describe_last_request(const LastRequest& last);

// "a crash (SIGSEGV)", "the time limit", ... for the summary's first line.
std::string describe_end(const RunOutcome& outcome);

}  // namespace panelsim

#endif
