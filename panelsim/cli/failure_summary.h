#ifndef PANELSIM_CLI_FAILURE_SUMMARY_H
#define PANELSIM_CLI_FAILURE_SUMMARY_H

// The summary's lines about failed requests: those that failed unexpectedly, the injected
// faults, the --fail rules that never fired, the failures that --allow-failure accepted, and what
// each code of them means.

#include <ostream>

#include "panelsim/commands/fault_injection.h"
#include "panelsim/dispatch/request_failures.h"

namespace panelsim {

void print_failures(std::ostream& out, const RequestFailures& failures, const FaultInjection& faults);

}  // namespace panelsim

#endif
