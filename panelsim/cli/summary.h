#ifndef PANELSIM_SUMMARY_H
#define PANELSIM_SUMMARY_H

// The short report after "panelsim run": requests per command, frames written, canvases left
// unfreed, and the register elements whose values the runs changed.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "panelsim/registers/register_bank.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/session/exit_status.h"
#include "panelsim/session/simulator.h"

namespace panelsim {

struct RegisterChange {
  std::string area;
  uint32_t index = 0;
  uint32_t before = 0;  // element values in native order
  uint32_t after = 0;
  // False for an element of a device's area that the session wrote before it read it: what the
  // device held before is not known (`before` is then no value).
  bool before_known = true;
};

// Element by element, over the pages that the runs wrote (each area's journal), in area and
// index order. On a device's area the value before is what the session first read from the
// device, and an element is listed when its value now differs from that, or when it was written
// before it was read.
std::vector<RegisterChange> register_changes(const RegisterBank& registers);

struct RunReport {
  std::string macro;
  int runs = 0;                   // runs started
  int last_result = 0;            // of the last run that returned
  int failed_runs = 0;            // runs of a main macro that returned non-zero
  RunOutcome outcome;             // of the last run
  int interrupt_signal = 0;       // SIGINT/SIGTERM arrived during the session
  ExitStatus status = ExitStatus::kPassed;
  std::vector<RegisterChange> changes;
};

// At most `shown_changes` register changes are listed one by one.
void print_summary(std::ostream& out, const Simulator& simulator, const RunReport& report,
                   size_t shown_changes = 40);
// What print_summary prints after its first line: the requests, the failed ones, the frames,
// the canvases left unfreed and the registers changed.
void print_session_record(std::ostream& out, const Simulator& simulator,
                          const std::vector<RegisterChange>& changes, size_t shown_changes = 40);
// The last line of a run: the exit status and what it means.
void print_exit_status(std::ostream& out, ExitStatus status);

}  // namespace panelsim

#endif
