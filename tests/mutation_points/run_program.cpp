/*
 * Runs programs as child processes and returns each one's exit status, standard output and
 * standard error. While children run, a map from process id to command index ties every waitpid
 * result to its command, so results keep the commands' order whichever child ends first. Output
 * goes through files in a scratch folder and is read back after the child has been reaped. Running
 * a single program takes the same path with a list of one.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace mutation_points_test {

namespace {

// A started child whose stdout and stderr go to two files of a scratch folder.
struct Started {
  pid_t pid = -1;
  std::string out_path;
  std::string err_path;
};

Started start(const std::vector<std::string>& argv, const std::string& folder, size_t index) {
  Started started;
  started.out_path = folder + "/" + std::to_string(index) + ".out";
  started.err_path = folder + "/" + std::to_string(index) + ".err";
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which must stay alive until the spawn call returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // With files instead of pipes a child can write any amount without waiting for a reader.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (posix_spawnp(&started.pid, args[0], &actions, nullptr, args.data(), environ) != 0) started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

Finished finish(const Started& started, int wait_status) {
  Finished finished;
  // A child ended by a signal has no exit status and reports -1.
  finished.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  finished.out = read_file(started.out_path);
  finished.err = read_file(started.err_path);
  return finished;
}

}  // namespace

std::vector<Finished> run_programs(const std::vector<std::vector<std::string>>& commands, size_t parallel) {
  const ScratchFolder outputs;
  std::vector<Finished> results(commands.size());
  std::map<pid_t, std::pair<size_t, Started>> running;
  size_t next = 0;
  while (next < commands.size() || !running.empty()) {
    // parallel must be at least 1, or nothing ever starts.
    while (next < commands.size() && running.size() < parallel) {
      const Started started = start(commands[next], outputs.path(), next);
      if (started.pid < 0) {
        results[next].err = "could not start " + commands[next][0];
      } else {
        running.emplace(started.pid, std::make_pair(next, started));
      }
      ++next;
    }
    // Reached when the last commands all failed to start: there is no child to wait for, and the
    // outer test ends the loop.
    if (running.empty()) continue;
    int status = 0;
    const pid_t done = waitpid(-1, &status, 0);
    const auto found = running.find(done);
    if (found == running.end()) continue;  // a child of another part of the test
    results[found->second.first] = finish(found->second.second, status);
    running.erase(found);
  }
  return results;
}

Finished run_program(const std::vector<std::string>& argv) { return run_programs({argv}, 1).front(); }

Finished find_points(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {MUTATION_POINTS_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(argv);
}

ScratchFolder::ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mutation-points-XXXXXX";
  // mkdtemp fills in the X's in place; on failure path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of the statement, so the text can be read back on
  // return.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace mutation_points_test
