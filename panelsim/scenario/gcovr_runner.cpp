/*
 * Starts gcovr ahead of its use and then runs batches of its command lines, by one of two paths.
 * start() finds the program and, when its script names a Python interpreter, spawns that with the
 * Python text below and one end of a socket pair as its stdin and stdout. run() waits once for the
 * "ready" line, then sends a batch as one JSON line and reads one JSON line of statuses back; when
 * "ready" does not come, it spawns the program once per command. stop() ends the interpreter;
 * start() and the destructor call it too, so a runner holds at most one.
 */
#include "panelsim/scenario/gcovr_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

// POSIX has the program declare this itself. Both spawns hand it on, so the children get this
// process's environment.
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

// Takes the first match in PATH's order; an empty path means none. An unset PATH is read as an
// empty one, in which nothing is found.
fs::path find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry in PATH stands for the current folder: "/usr/bin::/bin" tries /usr/bin, then
    // ".", then /bin.
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    std::error_code ec;
    // A folder can have the execute bit too, so the file type is checked besides access(). With
    // `ec`, a missing folder is a plain no instead of an exception.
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
  // The last word must name Python: "#!/usr/bin/python3" and "#!/usr/bin/env python3" are taken,
  // while "#!/usr/bin/python3 -I" ends in its option and is not. An empty result sends the caller
  // to running the program itself.
  if (command.empty() || command.size() > 2 || command.back().find("python") == std::string::npos) return {};
  return command;
}

// A file that cannot be opened gives an empty text, so failure() still has its first line to
// report.
std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Zero or more is an exit status, a negative number the signal that ended the process: -9 reads
// "signal 9". The interpreter's waitstatus_to_exitcode() and run_each() both deliver this form.
std::string failure(int status, const fs::path& log) {
  const std::string how = status >= 0 ? "exit status " + std::to_string(status) : "signal " + std::to_string(-status);
  return "gcovr failed (" + how + ", " + log.string() + "):\n" + file_text(log);
}

// A line from `fd`, without its newline; false at the end or a failure before one.
bool read_line(int fd, std::string* line) {
  line->clear();
  char c;
  for (;;) {
    // One byte at a time, so that nothing past the newline is taken from the socket: there is no
    // buffer to keep the start of a later line for the next call.
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line->push_back(c);
  }
}

// send() may take only part of a long batch, so the loop goes on from what was sent. MSG_NOSIGNAL
// turns a closed other end into an error return, where SIGPIPE would by default end this process.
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

GcovrRunner::~GcovrRunner() { stop(); }

// Only a gcovr missing from PATH is an error. The later obstacles return "" and leave channel_ at
// -1, by which ready() knows that there is no interpreter to ask.
std::string GcovrRunner::start(const fs::path& log) {
  stop();
  program_ = find_on_path(kGcovr);
  if (program_.empty()) return "--coverage needs gcovr, which is not on PATH (Debian: apt-get install gcovr)";
  std::vector<std::string> command = python_of(program_);
  if (command.empty()) return "";  // not a Python script: each report runs the program
  // The text takes the script's place: "#!/usr/bin/env python3" becomes env, python3, -c and the
  // text.
  command.insert(command.end(), {"-c", kWaitingGcovr});
  int ends[2];
  // Close-on-exec keeps both ends out of programs spawned later; the dup2 copies that the
  // interpreter gets do not carry the flag. A stray copy of ends[1] would keep read_line() from
  // seeing an end of file when the interpreter dies.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "";
  std::vector<char*> argv;
  // These pointers lead into the strings of `command`, which must stay unchanged until the spawn
  // has returned.
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int error = posix_spawnp(&interpreter_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    // A failed spawn leaves the pid unspecified; reset, it gives stop() no process to kill or wait
    // for.
    interpreter_ = -1;
    return "";
  }
  channel_ = ends[0];
  owner_ = ::getpid();
  ready_ = -1;
  return "";
}

// Blocks on the first call until the interpreter has written a line or ended, then keeps the
// answer. The line comes only once, so a second read would wait for a batch's answer that nobody
// asked for.
bool GcovrRunner::ready() {
  if (ready_ < 0) {
    std::string line;
    ready_ = channel_ >= 0 && read_line(channel_, &line) && line == "ready";
  }
  return ready_ == 1;
}

std::string GcovrRunner::run(const std::vector<GcovrCommand>& commands) {
  if (!ready()) return run_each(commands);
  nlohmann::json batch = nlohmann::json::array();
  // dump() escapes a newline inside an argument, so a batch stays one line, which is what the
  // interpreter reads as one batch.
  for (const GcovrCommand& command : commands) batch.push_back({{"arguments", command.arguments}, {"log", command.log.string()}});
  std::string answer;
  std::vector<int> statuses;
  if (!send_all(channel_, batch.dump() + "\n") || !read_line(channel_, &answer)) {
    return "gcovr's interpreter ended before it answered (its output: see the logs in the folder of " +
           commands.front().log.parent_path().string() + ")";
  }
  try {
    statuses = nlohmann::json::parse(answer).get<std::vector<int>>();
  } catch (const nlohmann::json::exception& error) {
    return std::string("gcovr's interpreter answered what is no list of statuses: ") + error.what();
  }
  // Statuses belong to commands by position alone, so the counts must agree before the loop below
  // uses one index for both.
  if (statuses.size() != commands.size()) return "gcovr's interpreter answered " + std::to_string(statuses.size()) +
                                                 " statuses for " + std::to_string(commands.size()) + " command lines";
  // First in the order of the commands, not in time: statuses 0, 1, -9 report the second command
  // and its log.
  for (size_t i = 0; i < commands.size(); ++i) {
    if (statuses[i] != 0) return failure(statuses[i], commands[i].log);
  }
  return "";
}

// gcovr's program for each command line, all at once.
std::string GcovrRunner::run_each(const std::vector<GcovrCommand>& commands) {
  std::vector<pid_t> started;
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
    // Stdout is opened on the log first and stderr then copied from it, so both share one file
    // offset and neither overwrites the other's text.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      // Programs already started are still waited for below, so none is left unreaped or writing
      // its log after the return. No command is skipped before this break, so started[i] still
      // belongs to commands[i].
      problem = std::string("cannot run ") + program_.string() + ": " + std::strerror(error);
      break;
    }
    started.push_back(pid);
  }
  for (size_t i = 0; i < started.size(); ++i) {
    int status = 0;
    while (::waitpid(started[i], &status, 0) < 0 && errno == EINTR) {
    }
    // Exit status 2 gives 2, an end by signal 11 gives -11.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // The first problem is kept, but the loop goes on to reap the rest.
    if (problem.empty() && code != 0) problem = failure(code, commands[i].log);
  }
  return problem;
}

// May be called before start() or twice: owner_ begins as -1, which equals no process id, so a
// runner that never started takes the first branch and has nothing to close.
void GcovrRunner::stop() {
  if (owner_ != ::getpid()) {  // a case's process, forked with a copy: the interpreter is not its own
    if (channel_ >= 0) ::close(channel_);
    channel_ = -1;
    interpreter_ = -1;
    return;
  }
  // The interpreter reads the end and leaves: the socket's end, also while the case processes
  // forked since hold a descriptor of it.
  if (channel_ >= 0) {
    ::shutdown(channel_, SHUT_RDWR);
    ::close(channel_);
  }
  channel_ = -1;
  if (interpreter_ > 0) {
    // ready_ becomes 1 only when run() has read the line, so an interpreter that no run() used is
    // killed even if its imports are done. One that is ready is left to notice the closed socket
    // itself.
    if (ready_ != 1) ::kill(interpreter_, SIGKILL);  // not needed: no waiting for its imports
    while (::waitpid(interpreter_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  interpreter_ = -1;
  ready_ = -1;
}

}  // namespace panelsim::scenario
