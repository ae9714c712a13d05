/*
 * Folds three sets of optional limits into one, weakest place first, settling each limit apart
 * from the other.
 */
#include "panelsim/project/run_limits.h"

namespace panelsim {

SettledRunLimits settle_run_limits(const RunLimitSettings& project, const RunLimitSettings& scenario_case,
                                   const RunLimitSettings& command_line) {
  SettledRunLimits limits;
  for (const RunLimitSettings* settings : {&project, &scenario_case, &command_line}) {
    if (settings->timeout_s) {
      limits.timeout_s = *settings->timeout_s;
      limits.timeout_setting = settings->timeout_setting;
    }
    if (settings->max_requests) {
      limits.max_requests = *settings->max_requests;
      limits.max_requests_setting = settings->max_requests_setting;
    }
  }
  return limits;
}

}  // namespace panelsim
