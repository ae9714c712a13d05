#ifndef TESTS_MUTATION_POINTS_RUN_PROGRAM_H
#define TESTS_MUTATION_POINTS_RUN_PROGRAM_H

// Programs run as a build runs them: argv straight to posix_spawn, stdout and stderr apart.

#include <sys/types.h>

#include <string>
#include <vector>

namespace mutation_points_test {

struct Finished {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;
  std::string err;
};

// Runs argv[0] (a path, or a name looked up on PATH) and waits for it.
Finished run_program(const std::vector<std::string>& argv);

// Runs each command, `parallel` at a time; the results in the commands' order.
std::vector<Finished> run_programs(const std::vector<std::vector<std::string>>& commands, size_t parallel);

// panelsim-mutation-points with these arguments.
Finished find_points(const std::vector<std::string>& arguments);

// A new folder under $TMPDIR, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

}  // namespace mutation_points_test

#endif
