/*
 * Holds the seldom-taken ends of a request, which work from the ledger's last request or hand the
 * failure to its owner.
 */
#include "panelsim/dispatch/request_ledger.h"

#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/dispatch/run_guard.h"

namespace panelsim {

// Goes to keep(), not note(): the request was counted when it started.
void RequestLedger::note_again(uint64_t number, int index, const void* params) { keep(number, index, params); }

int end_failed_request(RequestLedger& ledger, int32_t* err, uint64_t number, std::sig_atomic_t caller_in_plugin,
                       int answer, int32_t code) {
  const int index = ledger.last.command;
  const void* record = ledger.last.record;
  // QuickRoute finishes the failure in line; with QuickFormRoute, finish_request would call back
  // here without end.
  return finish_request(ledger, QuickRoute{ledger, index, record, number}, index, record, err, number,
                        caller_in_plugin, answer, code);
}

int end_stopped_request(int answer) {
  // With a stop pending in an armed run, this jumps back to run_guarded and does not return.
  leave_run_if_stopped();
  return answer;
}

void report_failed_request(RequestLedger& ledger, int index, const void* params, int32_t code, uint64_t number) {
  ledger.owner.report_failure(index, command_name(index), params, code, false, number);
}

int failed_inside_simulator(RequestLedger& ledger, int index, int32_t* code) {
  return ledger.owner.failed_inside(index, code);
}

}  // namespace panelsim
