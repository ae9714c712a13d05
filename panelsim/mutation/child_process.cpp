/*
 * Starts a program in a process group of its own and waits for it through a pidfd, so that one
 * poll can watch the child's end, a stop descriptor and a time limit together. When the limit
 * passes or the stop comes, the group gets SIGTERM, and SIGKILL if the child outlives a grace
 * period. On every path the started child is reaped before its result is filled in.
 */
#include "panelsim/mutation/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace panelsim::mutation {
namespace {

// A child that was asked to end (SIGTERM, so that a suite's run ends its own cases) and has
// not within this time is killed.
constexpr int kGraceMs = 2000;

// An extra entry replaces the inherited one of the same name but keeps its place: PATH=/bin,
// HOME=/h with the extra PATH=/x gives PATH=/x, HOME=/h. New names go at the end.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> by_name;
  std::vector<std::string> order;
  auto put = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    if (by_name.count(name) == 0) order.push_back(name);
    by_name[name] = entry;
  };
  for (char** e = environ; *e != nullptr; ++e) put(*e);
  for (const std::string& entry : extra) put(entry);
  std::vector<std::string> merged;
  for (const std::string& name : order) merged.push_back(by_name[name]);
  return merged;
}

// The pointers lead into `words`, which must outlive the result and stay unchanged. The null at
// the end is the terminator that exec expects.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& word : words) out.push_back(word.data());
  out.push_back(nullptr);
  return out;
}

// Waits for the end of `pid` through its pidfd up to `ms` (-1: no limit); true when it ended,
// false when the time passed or `stop_fd` became readable first (`*stopped` says which).
bool wait_end(int pidfd, int stop_fd, int ms, bool* stopped) {
  pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int left = ms;
    if (ms >= 0) {
      // The time left is worked out anew on each round, so signals that interrupt poll do not
      // stretch the limit: with ms 2000 and 500 spent, the next poll waits 1500.
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      left = static_cast<int>(std::max<int64_t>(0, ms - spent.count()));
    }
    const int ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Looked at before the stop: when both descriptors are ready at once, the child counts as
    // ended.
    if (fds[0].revents != 0) return true;
    if (fds[1].revents != 0) {
      *stopped = true;
      return false;
    }
  }
}

}  // namespace

ChildEnd run_child(const ChildCommand& command, int stop_fd) {
  ChildEnd end;
  std::vector<std::string> args = command.args;
  std::vector<std::string> environment = merged_environment(command.environment);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (command.error_output.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, command.error_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Comes after the opens, so relative output paths are resolved against panelsim's own directory,
  // not the child's.
  if (!command.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals and the signal mask survive exec, so both are reset; otherwise a child could
  // start deaf to the SIGTERM used below.
  for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // 0 makes a new group numbered as the child's pid, which is why kill(-pid) reaches its
  // descendants in the group too.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    end.problem = "cannot start " + args[0] + ": " + std::strerror(spawned);
    return end;
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool stopped = false;
  bool ended = pidfd < 0;  // no pidfd (an old kernel): waitpid below waits without a bound
  if (!ended) ended = wait_end(pidfd, stop_fd, command.bound_ms > 0 ? static_cast<int>(command.bound_ms) : -1, &stopped);
  if (!ended) {
    ::kill(-pid, SIGTERM);
    bool ignored = false;
    // Waits without stop_fd, which may still be readable after a stop and would cut the grace
    // period short.
    if (!wait_end(pidfd, -1, kGraceMs, &ignored)) ::kill(-pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::kill(-pid, SIGKILL);  // whatever it left in its group
  if (pidfd >= 0) ::close(pidfd);
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Asked before the status: a child that was told to end may still show a normal exit or a
  // signal, and neither is its own result.
  if (!ended) {
    end.how = stopped ? ChildEnd::How::kStopped : ChildEnd::How::kBoundPassed;
  } else if (WIFEXITED(status)) {
    end.how = ChildEnd::How::kExited;
    end.code = WEXITSTATUS(status);
  } else {
    end.how = ChildEnd::How::kSignalled;
    end.code = WTERMSIG(status);
  }
  return end;
}

std::string read_file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace panelsim::mutation
