#ifndef PANELSIM_MUTATION_CHILD_PROCESS_H
#define PANELSIM_MUTATION_CHILD_PROCESS_H

// One program started by panelsim mutate (a compiler, the linker, gcov, a run of the suite), in a
// process group of its own with its output in a file, waited for within a bound and ended, group
// and all, when the bound passes or the mutation run is stopped. Safe to use from several threads.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace panelsim::mutation {

struct ChildCommand {
  std::vector<std::string> args;           // args[0] is looked up on PATH when it has no '/'
  std::filesystem::path directory;         // where it runs; empty: here
  std::vector<std::string> environment;    // NAME=VALUE over panelsim's own environment
  std::filesystem::path output;            // its stdout, and its stderr unless error_output is named
  std::filesystem::path error_output;      // its stderr; empty: into `output`
  int64_t bound_ms = 0;                    // 0: no bound
};

struct ChildEnd {
  enum class How { kExited, kSignalled, kBoundPassed, kStopped, kNotStarted };
  How how = How::kNotStarted;
  int code = 0;          // the exit status, or the signal's number
  double seconds = 0;    // wall time from the start to the end
  std::string problem;   // kNotStarted: why
  bool exited_with(int status) const { return how == How::kExited && code == status; }
};

// Runs `command` and waits for it. `stop_fd`, once readable, ends it (kStopped); -1: none.
ChildEnd run_child(const ChildCommand& command, int stop_fd);

// The whole of a file, for a child's output ("" when it cannot be read).
std::string read_file_text(const std::filesystem::path& file);

}  // namespace panelsim::mutation

#endif
