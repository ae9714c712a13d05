#ifndef PANELSIM_PROJECT_RUN_LIMITS_H
#define PANELSIM_PROJECT_RUN_LIMITS_H

// The limits of a top-level run (its time, its requests) and the one rule that settles them: the
// project's [run] section, then a scenario case's own key, then the command line; each setting
// that is given replaces the one before, and none gives the default. `panelsim run` (with or
// without --for), `panelsim test` and `panelsim serve` all settle them so (docs/scenarios.md,
// "Time limits"). The stop message names the setting that set the limit.

#include <cstdint>
#include <optional>
#include <string>

namespace panelsim {

// The time limit when nothing sets one, and the longest one that any setting may ask for.
constexpr int64_t kDefaultRunTimeoutSeconds = 10;
constexpr int64_t kMaxRunTimeoutSeconds = 1000000;

// The limits that one place sets (the project, a case, the command line); unset: that place says
// nothing. `*_setting` names the setting as the user wrote it: "[run] timeout = 0.5 in demo.toml",
// "--timeout 2".
struct RunLimitSettings {
  std::optional<double> timeout_s;        // seconds, 0 for none
  std::string timeout_setting;
  std::optional<uint64_t> max_requests;   // 0 for none
  std::string max_requests_setting;
};

// The limits of a run, each with the setting that set it (empty: the default).
struct SettledRunLimits {
  double timeout_s = kDefaultRunTimeoutSeconds;
  std::string timeout_setting;
  uint64_t max_requests = 0;
  std::string max_requests_setting;
};

// The limits of `project`'s settings, then `scenario_case`'s, then `command_line`'s.
SettledRunLimits settle_run_limits(const RunLimitSettings& project, const RunLimitSettings& scenario_case,
                                   const RunLimitSettings& command_line);

}  // namespace panelsim

#endif
