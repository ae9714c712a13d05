#include "panelsim/reports/gcovr_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "panelsim/dispatch/run_guard.h"

extern char** environ;

namespace panelsim::scenario {
namespace {

namespace fs = std::filesystem;

constexpr char kGcovr[] = "gcovr";

// Run by gcovr's interpreter: imports gcovr and says "ready"; then for each line (a JSON list of
// {arguments, log}) it forks a gcovr run per command and answers their exit statuses. What only
// the HTML report needs (its templates, the highlighter's lexers) it loads meanwhile, in steps
// between which it starts a batch that has come: the macros' runs need none of it.
constexpr char kWaitingGcovr[] = R"(
import functools, json, os, select, sys, traceback
from gcovr.__main__ import main
commands = os.fdopen(0, "rb")
answers = os.fdopen(os.dup(1), "wb", buffering=0)
def say(text):
    answers.write((text + "\n").encode())
def run(arguments, log):
    quiet = os.open("/dev/null", os.O_RDONLY)
    os.dup2(quiet, 0)
    output = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.dup2(output, 1)
    os.dup2(output, 2)
    status = 0
    try:
        main(arguments)
    except SystemExit as end:
        status = end.code if isinstance(end.code, int) else 0 if end.code is None else 1
    except BaseException:
        traceback.print_exc()
        status = 1
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
def start(line):
    started = []
    for command in json.loads(line):
        pid = os.fork()
        if pid == 0:
            run(command["arguments"], command["log"])
        started.append(pid)
    return started
def answer(started):
    say(json.dumps([os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) for pid in started]))
def templates():
    import gcovr.writer.html
    loaded = gcovr.writer.html.templates()
    for name in os.listdir(os.path.join(os.path.dirname(gcovr.__file__), "templates")):
        loaded.get_template(name)
def lexers():
    import pygments.formatters.html, pygments.lexers, pygments.plugin, markupsafe
    # The highlighter reads every installed package's entry points for each file of the report.
    entry_points = pygments.plugin.iter_entry_points
    pygments.plugin.iter_entry_points = functools.lru_cache(maxsize=None)(lambda group: tuple(entry_points(group)))
    pygments.lexers.get_lexer_for_filename("source.cpp")  # compiles every lexer's file name patterns
say("ready")
early = None
for step in (templates, lexers):
    if early is None and select.select([commands], [], [], 0)[0]:
        line = commands.readline()
        if not line:
            sys.exit(0)
        early = start(line)
    try:
        step()
    except Exception:
        pass
if early is not None:
    answer(early)
for line in commands:
    answer(start(line))
)";

fs::path find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The interpreter and its argument that a script's "#!" line names, when that is Python.
std::vector<std::string> python_of(const fs::path& script) {
  std::ifstream in(script, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.rfind("#!", 0) != 0) return {};
  std::istringstream words(line.substr(2));
  std::vector<std::string> command;
  for (std::string word; words >> word;) command.push_back(word);
  if (command.empty() || command.size() > 2 || command.back().find("python") == std::string::npos) return {};
  return command;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string failure(int status, const fs::path& log) {
  const std::string how = status >= 0 ? "exit status " + std::to_string(status) : "signal " + std::to_string(-status);
  return "gcovr failed (" + how + ", " + log.string() + "):\n" + file_text(log);
}

// Spawns in a process group of its own (the group's number is the pid), which ends with it.
struct OwnGroup {
  OwnGroup() {
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  ~OwnGroup() { posix_spawnattr_destroy(&attributes); }
  OwnGroup(const OwnGroup&) = delete;
  OwnGroup& operator=(const OwnGroup&) = delete;
  posix_spawnattr_t attributes;
};

// Ends the group of `leader`, then reaps the leader. A leader that has ended and is not yet
// reaped keeps its number from being reused, so the group is still the one it made.
void end_group(pid_t leader) {
  ::kill(-leader, SIGKILL);
  while (::waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// A descriptor that is readable once `pid` has ended, or -1 where the system has none (Linux
// before 5.3): the wait then looks again every kRecheckMs.
int process_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}
constexpr int kRecheckMs = 50;

bool send_all(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The deadline and the stop of one run().
class GcovrRunner::Wait {
 public:
  explicit Wait(const GcovrLimits& limits) : limits_(limits) {}

  // Polls `fds` until one of them has an event or `cap_ms` (-1: none) has passed: true; false,
  // at once, when the deadline has passed or a signal stops gcovr (over()).
  bool poll(std::vector<pollfd>& fds, int cap_ms) {
    using std::chrono::steady_clock;
    for (;;) {
      if (over()) return false;
      int wait_ms = cap_ms;
      if (limits_.deadline != steady_clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits_.deadline - steady_clock::now()).count();
        if (left <= 0) {
          timed_out_ = true;
          return false;
        }
        wait_ms = static_cast<int>(std::min<long long>(wait_ms < 0 ? left : std::min<long long>(wait_ms, left), 1 << 30));
      }
      std::vector<pollfd> all = fds;
      const bool stoppable = limits_.stop_fd >= 0 && limits_.stop_signal;
      if (stoppable) all.push_back({limits_.stop_fd, POLLIN, 0});
      const int n = ::poll(all.data(), all.size(), wait_ms);
      if (n < 0 && errno != EINTR) return true;  // no way to wait: the caller reads and blocks
      if (n < 0) continue;
      if (n == 0) {
        if (cap_ms >= 0) return true;
        continue;  // the deadline: seen above
      }
      if (stoppable && all.back().revents != 0) signal_ = limits_.stop_signal();
      bool any = false;
      for (size_t i = 0; i < fds.size(); ++i) {
        fds[i].revents = all[i].revents;
        any = any || fds[i].revents != 0;
      }
      if (any && signal_ == 0) return true;
    }
  }

  // A line from `fd`, without its newline; false at the end, a failure before one, or over().
  bool read_line(int fd, std::string* line) {
    line->clear();
    char c;
    for (;;) {
      std::vector<pollfd> fds = {{fd, POLLIN, 0}};
      if (!poll(fds, -1)) return false;
      const ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (c == '\n') return true;
      line->push_back(c);
    }
  }

  const GcovrLimits& limits() const { return limits_; }
  bool over() const { return timed_out_ || signal_ != 0; }
  bool timed_out() const { return timed_out_; }
  int signal() const { return signal_; }

 private:
  const GcovrLimits& limits_;
  bool timed_out_ = false;
  int signal_ = 0;
};

GcovrRunner::~GcovrRunner() { stop(); }

std::string GcovrRunner::start(const fs::path& log) {
  stop();
  program_ = find_on_path(kGcovr);
  if (program_.empty()) return "--coverage needs gcovr, which is not on PATH (Debian: apt-get install gcovr)";
  std::vector<std::string> command = python_of(program_);
  if (command.empty()) return "";  // not a Python script: each report runs the program
  command.insert(command.end(), {"-c", kWaitingGcovr});
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "";
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const OwnGroup group;
  const int error = posix_spawnp(&interpreter_, argv[0], &actions, &group.attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    interpreter_ = -1;
    return "";
  }
  channel_ = ends[0];
  owner_ = ::getpid();
  ready_ = -1;
  return "";
}

bool GcovrRunner::ready(Wait& wait) {
  if (ready_ < 0) {
    std::string line;
    ready_ = channel_ >= 0 && wait.read_line(channel_, &line) && line == "ready";
  }
  return ready_ == 1;
}

std::string GcovrRunner::run(const std::vector<GcovrCommand>& commands, const GcovrLimits& limits) {
  Wait wait(limits);
  const bool waiting = ready(wait);
  if (wait.over()) return ended(wait, commands);
  if (!waiting) return run_each(commands, wait);
  nlohmann::json batch = nlohmann::json::array();
  for (const GcovrCommand& command : commands) batch.push_back({{"arguments", command.arguments}, {"log", command.log.string()}});
  std::string answer;
  std::vector<int> statuses;
  if (!send_all(channel_, batch.dump() + "\n") || !wait.read_line(channel_, &answer)) {
    if (wait.over()) return ended(wait, commands);
    return "gcovr's interpreter ended before it answered (its output: see the logs in the folder of " +
           commands.front().log.parent_path().string() + ")";
  }
  try {
    statuses = nlohmann::json::parse(answer).get<std::vector<int>>();
  } catch (const nlohmann::json::exception& error) {
    return std::string("gcovr's interpreter answered what is no list of statuses: ") + error.what();
  }
  if (statuses.size() != commands.size()) return "gcovr's interpreter answered " + std::to_string(statuses.size()) +
                                                 " statuses for " + std::to_string(commands.size()) + " command lines";
  for (size_t i = 0; i < commands.size(); ++i) {
    if (statuses[i] != 0) return failure(statuses[i], commands[i].log);
  }
  return "";
}

// gcovr's program for each command line, all at once, each in a process group of its own.
std::string GcovrRunner::run_each(const std::vector<GcovrCommand>& commands, Wait& wait) {
  struct Started {
    pid_t pid = -1;
    int ended_fd = -1;  // readable once it has ended; -1: none
    int code = 0;       // its exit status, or minus the signal that ended it
    bool done = false;
  };
  std::vector<Started> started;
  std::string problem;
  for (const GcovrCommand& command : commands) {
    std::vector<std::string> words = {program_.string()};
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, command.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const OwnGroup group;
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, &group.attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      problem = std::string("cannot run ") + program_.string() + ": " + std::strerror(error);
      break;
    }
    started.push_back({pid, process_fd(pid)});
  }
  for (;;) {
    std::vector<pollfd> fds;
    bool unwatched = false;
    for (Started& s : started) {
      int status = 0;
      if (!s.done && ::waitpid(s.pid, &status, WNOHANG) == s.pid) {
        s.done = true;
        s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ::kill(-s.pid, SIGKILL);  // what it started and left behind
      }
      if (s.done) continue;
      if (s.ended_fd >= 0) fds.push_back({s.ended_fd, POLLIN, 0});
      unwatched = unwatched || s.ended_fd < 0;
    }
    if (fds.empty() && !unwatched) break;
    if (!wait.poll(fds, unwatched ? kRecheckMs : -1)) break;
  }
  for (Started& s : started) {
    if (!s.done) end_group(s.pid);
    if (s.ended_fd >= 0) ::close(s.ended_fd);
  }
  if (wait.over()) return ended(wait, commands);
  for (size_t i = 0; i < started.size() && problem.empty(); ++i) {
    if (started[i].code != 0) problem = failure(started[i].code, commands[i].log);
  }
  return problem;
}

std::string GcovrRunner::ended(const Wait& wait, const std::vector<GcovrCommand>& commands) {
  const GcovrLimits& limits = wait.limits();
  stop();
  const std::string logs = commands.size() == 1 ? commands.front().log.string()
                                                : "the logs in " + commands.front().log.parent_path().string();
  const std::string why = wait.timed_out() ? "did not finish within " + limits.bound
                                           : std::string("was stopped by ") + signal_name(wait.signal());
  return "gcovr " + why + ", and was ended (what it printed: " + logs + ")";
}

void GcovrRunner::stop() {
  if (owner_ != ::getpid()) {  // a case's process, forked with a copy: the interpreter is not its own
    if (channel_ >= 0) ::close(channel_);
    channel_ = -1;
    interpreter_ = -1;
    return;
  }
  // The socket's end, also while the case processes forked since hold a descriptor of it; then
  // the interpreter's group, with a run that hangs and whatever gcov it started.
  if (channel_ >= 0) {
    ::shutdown(channel_, SHUT_RDWR);
    ::close(channel_);
  }
  channel_ = -1;
  if (interpreter_ > 0) end_group(interpreter_);
  interpreter_ = -1;
  ready_ = -1;
}

}  // namespace panelsim::scenario
