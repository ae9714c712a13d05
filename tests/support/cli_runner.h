#ifndef TESTS_SUPPORT_CLI_RUNNER_H
#define TESTS_SUPPORT_CLI_RUNNER_H

// The panelsim binary run as a user runs it (the build's panelsim command: on the panel build,
// through qemu-arm in the panel-like environment).

#include <sys/types.h>

#include <string>
#include <vector>

namespace panelsim_test {

struct Outcome {
  int status = -1;      // the exit status; -1 when it did not exit
  std::string output;   // stdout and stderr
};

// Runs `panelsim ARGUMENTS` through the shell.
Outcome panelsim(const std::string& arguments);
// The same, run in `folder`.
Outcome panelsim_in(const std::string& folder, const std::string& arguments);

// `panelsim ARGUMENTS` started in a child process, its stdout (and its stderr, when asked) in a
// pipe: the child and the pipe's end to read; -1 for both when it could not start.
struct StartedPanelsim {
  pid_t pid = -1;
  int output = -1;
};
StartedPanelsim start_panelsim(const std::vector<std::string>& arguments, bool with_stderr);

// Why the panel build's panelsim runs without its panel-like environment here (tools/panel-env
// cannot make a mount namespace: an unprivileged container, a chroot, PANEL_ENV_NO_NAMESPACE=1),
// so that its CAN functions find no tools; empty where it has it, and on builds that need none.
// Tests of what needs it skip with this reason.
const std::string& panel_environment_missing();

}  // namespace panelsim_test

// In a GoogleTest test: skips it, with the reason, where the panel-like environment is missing.
#define PANELSIM_SKIP_WITHOUT_PANEL_ENVIRONMENT()                                       \
  do {                                                                                  \
    if (!::panelsim_test::panel_environment_missing().empty())                          \
      GTEST_SKIP() << "needs the panel-like environment, which is missing here: "       \
                   << ::panelsim_test::panel_environment_missing();                     \
  } while (0)

namespace panelsim_test {

}  // namespace panelsim_test

#endif
