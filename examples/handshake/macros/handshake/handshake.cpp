// handshake: asks the PLC for an acknowledgement, as a panel hands a job to a controller.
//   "1"[0] the request word on the PLC (a holding register), "1"[1] the PLC's acknowledgement.
//   "2"[1] the operator's cancel bit, "2"[2] the result: 1 acknowledged, 2 not acknowledged
//          (none within kTimeoutMs), 3 cancelled.
// Raises the request, then polls the acknowledgement and the cancel bit every kPollMs, waiting
// with "Delay" in between, for up to kTimeoutMs; writes the result and lowers the request.
#include "macro_runtime/macro_api.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kTimeoutMs = 2000;

enum Result : int16_t { kAcknowledged = 1, kNotAcknowledged = 2, kCancelled = 3 };

Result wait_for_acknowledgement(HostCall host) {
  constexpr int kPolls = kTimeoutMs / kPollMs;
  for (int poll = 0; poll < kPolls; ++poll) {
    _Delay(kPollMs, host);
    if (_GetWord(macroID, "2", 1, host) != 0) return kCancelled;
    if (_GetWord(macroID, "1", 1, host) == 1) return kAcknowledged;
  }
  return kNotAcknowledged;
}

}  // namespace

extern "C" int _macro_main(HostCall host) {
  _SetWord(macroID, "1", 0, 1, host);
  const Result result = wait_for_acknowledgement(host);
  _SetWord(macroID, "2", 2, result, host);
  _SetWord(macroID, "1", 0, 0, host);
  return 0;
}
