#ifndef PANELSIM_SCENARIO_GCOVR_RUNNER_H
#define PANELSIM_SCENARIO_GCOVR_RUNNER_H

// gcovr, Debian's Python program, for the coverage report. Most of a gcovr run on a small suite
// is its start: the interpreter and gcovr's modules, its HTML templates and highlighter, some
// 0.15 s of CPU each time. So that start is made ahead, while the cases run: gcovr's own
// interpreter (the one its script names) imports gcovr and waits for command lines, and runs each
// batch of them at once in processes forked from it, which begin with everything loaded. Where
// that cannot be (gcovr not a Python script, its modules not found), each command line runs the
// gcovr program as it is.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace panelsim::scenario {

struct GcovrCommand {
  std::vector<std::string> arguments;  // gcovr's, without the program
  std::filesystem::path log;           // what it prints goes here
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
  // Runs the command lines at once and waits for them. Returns "" when each succeeded, else the
  // first failure: its status and what it printed.
  std::string run(const std::vector<GcovrCommand>& commands);
  // Ends the interpreter, if any: at once when it was not needed.
  void stop();

 private:
  bool ready();  // the interpreter has imported gcovr and waits
  std::string run_each(const std::vector<GcovrCommand>& commands);

  std::filesystem::path program_;  // gcovr's file
  pid_t interpreter_ = -1;
  pid_t owner_ = -1;               // the process that started it
  int channel_ = -1;               // its command lines and their statuses
  int ready_ = -1;                 // unknown, then 1 or 0
};

}  // namespace panelsim::scenario

#endif
