// The one rule of the run limits: the project's [run], then the case's own key, then the
// command line; each setting that is given replaces the one before, with its name.

#include <string>

#include <gtest/gtest.h>

#include "panelsim/project/run_limits.h"

namespace {

using panelsim::RunLimitSettings;

// Sets only the timeout pair. The max_requests fields keep their defaults, so settling sees that
// limit as not given.
RunLimitSettings timeout(double seconds, const std::string& setting) {
  RunLimitSettings settings;
  settings.timeout_s = seconds;
  settings.timeout_setting = setting;
  return settings;
}

TEST(RunLimits, TheProjectThenTheCaseThenTheCommandLine) {
  const RunLimitSettings none;
  const RunLimitSettings project = timeout(0.5, "[run] timeout = 0.5 in demo.toml");
  const RunLimitSettings scenario_case = timeout(0.3, "run.timeout_ms = 300 at s.toml:4:40");
  // A zero timeout still counts as given: the rows that pass it expect 0 to replace 0.5 or 0.3,
  // while the row with three empty settings falls back to 10.
  const RunLimitSettings command_line = timeout(0, "--timeout 0");
  const struct {
    // References, so the table copies no settings; the named objects above must outlive it.
    const RunLimitSettings& project;
    const RunLimitSettings& scenario_case;
    const RunLimitSettings& command_line;
    double timeout_s;
    const char* setting;
  } cases[] = {
      {none, none, none, 10, ""},
      {project, none, none, 0.5, "[run] timeout = 0.5 in demo.toml"},
      {project, scenario_case, none, 0.3, "run.timeout_ms = 300 at s.toml:4:40"},
      {none, scenario_case, none, 0.3, "run.timeout_ms = 300 at s.toml:4:40"},
      {project, scenario_case, command_line, 0, "--timeout 0"},
      {project, none, command_line, 0, "--timeout 0"},
  };
  for (const auto& c : cases) {
    const panelsim::SettledRunLimits limits = settle_run_limits(c.project, c.scenario_case, c.command_line);
    // Exact comparison of doubles works here because the expected value is the same literal that
    // went in, with no arithmetic between.
    EXPECT_EQ(limits.timeout_s, c.timeout_s) << c.setting;
    EXPECT_EQ(limits.timeout_setting, c.setting);
    EXPECT_EQ(limits.max_requests, 0u) << c.setting;
  }
}

TEST(RunLimits, EachLimitIsSettledOnItsOwn) {
  RunLimitSettings project = timeout(0.5, "[run] timeout = 0.5 in demo.toml");
  RunLimitSettings command_line;
  command_line.max_requests = 100;
  command_line.max_requests_setting = "--max-requests 100";
  // The empty braces stand for a case that sets nothing. The timeout then comes from the project
  // and the request cap from the command line, each with its own setting text.
  const panelsim::SettledRunLimits limits = settle_run_limits(project, {}, command_line);
  EXPECT_EQ(limits.timeout_s, 0.5);
  EXPECT_EQ(limits.timeout_setting, "[run] timeout = 0.5 in demo.toml");
  EXPECT_EQ(limits.max_requests, 100u);
  EXPECT_EQ(limits.max_requests_setting, "--max-requests 100");
}

}  // namespace
