/*
 * Runs the binary PANELSIM_BINARY names, either through the shell to its end or as a child process
 * beside the test. The shell forms and the environment check share run(), which gathers output and
 * exit status. start_panelsim() passes its arguments without a shell and leaves the caller the pid
 * to wait for and the descriptor to close.
 */
#include "cli_runner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace panelsim_test {

namespace {

Outcome run(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) outcome.output.append(chunk, n);
  // The loop has read to end of file by now, so closing the pipe does not cut the command's output
  // off.
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace

Outcome panelsim(const std::string& arguments) {
  return run(std::string(PANELSIM_BINARY) + " " + arguments + " 2>&1");
}

Outcome panelsim_in(const std::string& folder, const std::string& arguments) {
  return run("cd '" + folder + "' && " + PANELSIM_BINARY + " " + arguments + " 2>&1");
}

StartedPanelsim start_panelsim(const std::vector<std::string>& arguments, bool with_stderr) {
  std::vector<std::string> all = {PANELSIM_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, so `all` must not grow after this and must outlive the
  // spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  StartedPanelsim started;
  const bool spawned = posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end open, a reader would never see end of file.
  close(fds[1]);
  if (!spawned) {
    close(fds[0]);
    return {};
  }
  started.output = fds[0];
  return started;
}

const std::string& panel_environment_missing() {
  // Evaluated once per process; later calls return the same string.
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
