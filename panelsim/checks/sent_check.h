#ifndef PANELSIM_CHECKS_SENT_CHECK_H
#define PANELSIM_CHECKS_SENT_CHECK_H

// The check of expect.sent: what the macros sent on a port or socket, against exact bytes, a hex
// pattern or a regular expression over the hex text. A mismatch shows both in hex and the offset
// of the first byte that differs.

#include <vector>

#include "panelsim/scenario/case_report.h"
#include "panelsim/checks/observation.h"
#include "panelsim/scenario/scenario.h"

namespace panelsim::scenario {

// How many bytes a mismatch shows of each side, around the first difference.
inline constexpr size_t kShownSentBytes = 32;
// A regular expression reads at most this many bytes' hex text: std::regex recurses per
// character, and a long text exhausts the stack (under ASan from some 3000 bytes on).
inline constexpr size_t kMostRegexBytes = 1024;

// Appends a mismatch to report->mismatches for each expectation that does not hold.
void check_sent(const std::vector<SentExpect>& expectations, const Observation& seen, CaseReport* report);

}  // namespace panelsim::scenario

#endif
