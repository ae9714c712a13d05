#ifndef TESTS_SUPPORT_CLI_RUNNER_H
#define TESTS_SUPPORT_CLI_RUNNER_H

// The panelsim binary run as a user runs it (the build's panelsim command: on the panel build,
// through qemu-arm in the panel-like environment).

#include <string>

namespace panelsim_test {

struct Outcome {
  int status = -1;      // the exit status; -1 when it did not exit
  std::string output;   // stdout and stderr
};

// Runs `panelsim ARGUMENTS` through the shell.
Outcome panelsim(const std::string& arguments);

}  // namespace panelsim_test

#endif
