#ifndef PANELSIM_REPORTS_GCOVR_RUNNER_H
#define PANELSIM_REPORTS_GCOVR_RUNNER_H

// gcovr, Debian's Python program, for the coverage report. Most of a gcovr run on a small suite
// is its start: the interpreter and gcovr's modules, its HTML templates and highlighter, some
// 0.15 s of CPU each time. So that start is made ahead, while the cases run: gcovr's own
// interpreter (the one its script names) imports gcovr and waits for command lines, and runs each
// batch of them at once in processes forked from it, which begin with everything loaded. Where
// that cannot be (gcovr not a Python script, its modules not found), each command line runs the
// gcovr program as it is.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace panelsim::scenario {

struct GcovrCommand {
  std::vector<std::string> arguments;  // gcovr's, without the program
  std::filesystem::path log;           // what it prints goes here
};

// How long gcovr may take, and what ends it early. gcovr's processes (and the gcov they start)
// are a process group of their own, ended with the group at either: a Ctrl-C at the terminal
// reaches panelsim alone, which tells the runner through `stop_fd`.
struct GcovrLimits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::string bound;                   // the deadline in a message: "5m (the bound of --option)"
  int stop_fd = -1;                    // readable when a signal came to panelsim; -1: none
  std::function<int()> stop_signal;    // then reads it: the signal that stops gcovr, or 0
};

class GcovrRunner {
 public:
  GcovrRunner() = default;
  ~GcovrRunner();
  GcovrRunner(const GcovrRunner&) = delete;
  GcovrRunner& operator=(const GcovrRunner&) = delete;

  // Finds gcovr on PATH and starts its interpreter's imports, what that prints to `log`. Returns
  // what stops it (no gcovr on PATH), or "".
  std::string start(const std::filesystem::path& log);
  // Runs the command lines at once and waits for them, within `limits`. Returns "" when each
  // succeeded, else the first failure: its status and what it printed, or that gcovr was ended at
  // the deadline or by a signal.
  std::string run(const std::vector<GcovrCommand>& commands, const GcovrLimits& limits);
  // Ends the interpreter, if any, and what it started.
  void stop();

 private:
  class Wait;
  bool ready(Wait& wait);  // the interpreter has imported gcovr and waits
  std::string run_each(const std::vector<GcovrCommand>& commands, Wait& wait);
  std::string ended(const Wait& wait, const std::vector<GcovrCommand>& commands);  // at the deadline or a stop

  std::filesystem::path program_;  // gcovr's file
  pid_t interpreter_ = -1;         // also its process group
  pid_t owner_ = -1;               // the process that started it
  int channel_ = -1;               // its command lines and their statuses
  int ready_ = -1;                 // unknown, then 1 or 0
};

}  // namespace panelsim::scenario

#endif
