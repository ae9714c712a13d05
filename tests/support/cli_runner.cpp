#include "cli_runner.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace panelsim_test {

namespace {

Outcome run(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) outcome.output.append(chunk, n);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace

Outcome panelsim(const std::string& arguments) {
  return run(std::string(PANELSIM_BINARY) + " " + arguments + " 2>&1");
}

const std::string& panel_environment_missing() {
  static const std::string reason = [] {
#ifdef PANEL_ENV_CHECK
    const Outcome check = run(PANEL_ENV_CHECK " 2>&1");
    if (check.status == 0) return std::string();
    return check.output.empty() ? std::string("tools/panel-env --check failed") : check.output;
#else
    return std::string();
#endif
  }();
  return reason;
}

}  // namespace panelsim_test
