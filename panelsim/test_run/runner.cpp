#include "panelsim/test_run/runner.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "panelsim/dispatch/command_catalog.h"
#include "panelsim/dispatch/fault_injection.h"
#include "panelsim/plugins/plugin_architecture.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/project/project_error.h"
#include "panelsim/project/project_file.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/case_pool/case_process.h"
#include "panelsim/test_run/case_run.h"
#include "panelsim/reports/coverage_report.h"
#include "panelsim/checks/golden.h"
#include "panelsim/reports/junit.h"
#include "panelsim/reports/output_folder.h"
#include "panelsim/partners/peers.h"
#include "panelsim/scenario/scenario_file.h"
#include "panelsim/test_run/step_run.h"
#include "panelsim/scenario/whole_transfers.h"

namespace panelsim::scenario {
namespace {

constexpr size_t kShownMismatches = 8;
// How long the runner leaves children that have many cases queued to themselves.
constexpr int kStockedWaitMs = 5;

// A mistake of case `c` at `pos`; a row's case says which row.
[[noreturn]] void fail_at(const Case& c, const SourcePos& pos, const std::string& message) {
  throw ScenarioError(pos.str() + ": " + message + c.row.note());
}

// What can be checked against the project before anything runs, so that a mistake in the file
// stops the suite with its place instead of failing a case.
void check_against_project(const Scenario& scenario, const Project& project) {
  for (const Case& c : scenario.cases) {
    bool known = false;
    for (const MacroConfig& macro : project.macros) known = known || macro.name == c.run.macro;
    check_steps_against_project(c, project);
    if (!known && c.steps.empty()) {
      std::string names;
      for (const MacroConfig& macro : project.macros) names += (names.empty() ? "" : ", ") + macro.name;
      fail_at(c, c.run.pos, "the project has no macro named '" + c.run.macro + "' (it has: " + names + ")");
    }
    RegisterBank registers;
    registers.areas() = project.areas;
    for (const auto* writes : {&c.given.registers, &c.given.retentive}) {
      for (const RegisterWrite& write : *writes) {
        RegisterSet set;
        std::string problem = parse_register_set(write.text, &set);
        if (problem.empty()) problem = apply_register_set(registers, set);
        if (problem.empty() && writes == &c.given.retentive && !registers.find(set.area)->retentive) {
          problem = "area '" + set.area + "' is not retentive";
        }
        if (!problem.empty()) fail_at(c, write.pos, problem);
      }
    }
    for (const RegisterWrite& rule : c.given.faults) {
      try {
        FaultInjection::parse(rule.text);
      } catch (const std::invalid_argument& error) {
        fail_at(c, rule.pos, error.what());
      }
    }
    for (const RegisterExpect& e : c.expect.registers) {
      const RegisterArea* area = registers.find(e.area);
      if (area == nullptr) fail_at(c, e.pos, "the project has no area '" + e.area + "'");
      if (uint64_t{e.index} + e.values.size() > area->element_count) {
        fail_at(c, e.pos, "the values run past the end of area '" + e.area + "' (" +
                           std::to_string(area->element_count) + " elements)");
      }
    }
    for (const CountExpect& e : c.expect.requests) {
      if (command_index(e.command.c_str()) < 0) fail_at(c, e.pos, "\"" + e.command + "\" is no command");
    }
  }
}

// A folder name for the case: its number and its name with only safe characters.
std::string case_folder_name(size_t number, const std::string& name) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%03zu-", number + 1);
  std::string out = prefix;
  for (char c : name.substr(0, 60)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += safe ? c : '_';
  }
  return out;
}

// SIGINT, SIGTERM and SIGCHLD reach the runner's poll through a pipe: the handler writes the
// signal's number, the loop reads it.
int g_signal_pipe[2] = {-1, -1};

void on_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  (void)!::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

struct SignalsSeen {
  bool child_ended = false;  // SIGCHLD
  int stop = 0;              // the first SIGINT or SIGTERM
};

// What came through the pipe since it was last read.
SignalsSeen read_signals() {
  SignalsSeen seen;
  unsigned char signals[64];
  ssize_t got;
  while (g_signal_pipe[0] >= 0 && (got = ::read(g_signal_pipe[0], signals, sizeof signals)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (signals[i] == SIGCHLD) seen.child_ended = true;
      if ((signals[i] == SIGINT || signals[i] == SIGTERM) && seen.stop == 0) seen.stop = signals[i];
    }
  }
  return seen;
}

class SignalScope {
 public:
  SignalScope() {
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signal_pipe[0] = g_signal_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kCount; ++i) {
      if (g_signal_pipe[1] >= 0) ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;  // a child that is gone must not end the runner with SIGPIPE
    ::sigaction(SIGPIPE, &ignore, &previous_pipe_);
  }
  ~SignalScope() {
    for (size_t i = 0; i < kCount; ++i) {
      if (g_signal_pipe[1] >= 0) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    ::sigaction(SIGPIPE, &previous_pipe_, nullptr);
    for (int& fd : g_signal_pipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGCHLD};
  static constexpr size_t kCount = 3;
  struct sigaction previous_[kCount] {};
  struct sigaction previous_pipe_ {};
};

// A process of the runner's that outlives it only to end the cases' process groups when the
// runner is killed outright: the children end by themselves then (PR_SET_PDEATHSIG), but what
// their macros forked would not. The runner tells it each group when it is made and when it is
// gone; the end of the pipe (the runner's end, however it came) is its signal.
class Guardian {
 public:
  Guardian() = default;
  ~Guardian() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  Guardian(const Guardian&) = delete;
  Guardian& operator=(const Guardian&) = delete;

  int fd() const { return fd_; }
  // Forks the guardian, once: before the first child.
  void start() {
    if (started_) return;
    started_ = true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid_ == 0) serve(fds);
    ::close(fds[0]);
    fd_ = fds[1];
  }
  void watch(pid_t group) { tell(group); }
  void forget(pid_t group) { tell(-group); }

 private:
  void tell(int32_t message) {
    if (fd_ >= 0 && !write_all(fd_, &message, sizeof message)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  [[noreturn]] static void serve(const int fds[2]) {
    {
      ::setpgid(0, 0);  // out of reach of a Ctrl-C for the runner's group: it ends with the runner
      for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGHUP}) ::signal(signal, SIG_IGN);
      // Started before the first child, it holds none of the children's pipes; nor the runner's
      // outputs, nor its signal pipe.
      const int in = fds[0];
      ::close(fds[1]);
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3 && null >= 0; ++fd) ::dup2(null, fd);
      if (null > 2) ::close(null);
      for (int& fd : g_signal_pipe) {
        if (fd >= 0) ::close(fd);
      }
      std::vector<pid_t> groups;
      int32_t message = 0;
      while (read_all(in, &message, sizeof message)) {
        if (message > 0) {
          groups.push_back(message);
        } else {
          groups.erase(std::remove(groups.begin(), groups.end(), -message), groups.end());
        }
      }
      for (pid_t group : groups) ::kill(-group, SIGKILL);
      ::_exit(0);
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool started_ = false;
};

bool exclusive(const Case& c) { return Peers::needs_exclusive(c.peers) || c.expect.can_sent.has_value(); }

// What the console shows of a case comes from the scenario file and from the macro (its debug
// lines, its crash): control characters and bytes that are not UTF-8 are shown as escapes, so
// that no name or line can fake a line of its own or colour the terminal.
std::string shown(const std::string& line) { return bounded_text(line, SIZE_MAX); }

void print_lines(std::ostream& out, const std::string& lines) {
  size_t start = 0;
  while (start < lines.size()) {
    const size_t end = std::min(lines.find('\n', start), lines.size());
    out << "  " << shown(lines.substr(start, end - start)) << "\n";
    start = end + 1;
  }
}

void print_result(std::ostream& out, const CaseResult& result) {
  const CaseReport& r = result.report;
  const char* word = r.verdict == Verdict::kPassed ? "PASS " : r.verdict == Verdict::kFailed ? "FAIL " : "ERROR";
  char time[32];
  std::snprintf(time, sizeof time, " (%.3f s)", r.seconds);
  out << word << " " << shown(result.scenario_case->name) << time << "\n";
  // A case that expected its crash or stop shows the report's first line; a failing one all of it.
  if (r.verdict != Verdict::kPassed) print_lines(out, mismatch_lines(result, kShownMismatches));
  for (size_t i = 0; i < r.run_report.size() && (i == 0 || r.verdict != Verdict::kPassed); ++i) {
    out << "  " << shown(r.run_report[i]) << "\n";
  }
  for (const std::string& note : r.notes) out << "  " << shown(note) << "\n";
}

}  // namespace

int run_scenarios(const RunnerOptions& options, std::ostream& out, std::ostream& err) {
  Scenario scenario;
  Project project;
  try {
    scenario = load_scenario(options.scenario_file);
    project = load_project(std::filesystem::absolute(scenario.project));
    check_against_project(scenario, project);
  } catch (const std::exception& error) {  // ScenarioError, ProjectError
    err << "panelsim test: " << error.what() << "\n";
    return 2;
  }
  if (options.jobs < 1) {
    err << "panelsim test: -j takes a number of at least 1\n";
    return 2;
  }
  std::vector<const Case*> selected;
  std::vector<size_t> numbers;
  for (size_t i = 0; i < scenario.cases.size(); ++i) {
    const Case& c = scenario.cases[i];
    if (!options.filter.empty() && ::fnmatch(options.filter.c_str(), c.name.c_str(), 0) != 0) continue;
    selected.push_back(&c);
    numbers.push_back(i);
  }
  if (selected.empty()) {
    err << "panelsim test: no case of " << options.scenario_file.string() << " matches \"" << options.filter << "\"\n";
    return 2;
  }

  const std::filesystem::path root = std::filesystem::absolute(
      options.output.empty() ? scenario.file.parent_path() / "out" / scenario.suite : options.output);
  const std::filesystem::path plugin_dir =
      options.plugin_dir.empty() ? std::filesystem::path() : std::filesystem::absolute(options.plugin_dir);
  // A plug-in of the other build would fail every case alike: said once, before any case.
  if (const std::string problem = project_plugins_problem(project, plugin_dir); !problem.empty()) {
    err << "panelsim test: " << problem << "\n";
    return 2;
  }
  std::filesystem::path coverage =
      options.coverage.empty() ? std::filesystem::path() : std::filesystem::absolute(options.coverage).lexically_normal();
  if (!coverage.empty() && !coverage.has_filename()) coverage = coverage.parent_path();  // "--coverage .": the folder
  if (!coverage.empty()) {
    if (const std::string problem = start_coverage(coverage); !problem.empty()) {
      err << "panelsim test: " << problem << "\n";
      return 2;
    }
  }
  // Golden files stay in the scenario file's folder; relative paths stay valid when a case
  // changes into its folder.
  if (const std::string problem = place_golden_files(scenario); !problem.empty()) {
    err << "panelsim test: " << problem << "\n";
    return 2;
  }
  // This run's own output folder: the last run's case folders go, another run waits.
  std::unique_ptr<OutputFolder> output_folder;
  try {
    std::vector<std::string> folders;
    for (size_t i = 0; i < selected.size(); ++i) folders.push_back(case_folder_name(numbers[i], selected[i]->name));
    output_folder = std::make_unique<OutputFolder>(root, folders, err);
  } catch (const std::exception& error) {
    err << "panelsim test: " << error.what() << "\n";
    return 2;
  }

  std::vector<CaseResult> results(selected.size());
  for (size_t i = 0; i < selected.size(); ++i) results[i].scenario_case = selected[i];
  std::vector<bool> done(selected.size(), false);
  std::vector<std::unique_ptr<CaseProcess>> children;
  size_t next = 0, printed = 0;
  std::set<size_t> returned;  // cases handed to a child that retired or died before them
  const size_t cases_ahead = options.jobs == 1 ? 32 : 1;
  bool exclusive_running = false;
  int stop_signal = 0;
  const SignalScope signals;
  int was_subreaper = 0;
  ::prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct RestoreSubreaper {
    int was;
    ~RestoreSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, was); }
  } restore_subreaper{was_subreaper};

  Guardian guardian;
  auto close_inherited = [&children, &guardian] {
    if (guardian.fd() >= 0) ::close(guardian.fd());
    for (int& fd : g_signal_pipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    for (auto& child : children) {
      if (!child) continue;
      for (int fd : {child->command_fd(), child->report_fd(), child->output_fd()}) {
        if (fd >= 0) ::close(fd);
      }
    }
  };
  // A child runs the cases it is handed, by their place in `selected`. It keeps the plug-ins it
  // loaded for its later cases, their globals put back before each (the runner loads none); not
  // when counting coverage: the counts live in those globals, and a plug-in writes them out when
  // it is unloaded, at the end of each case.
  ResidentPlugins resident_plugins;
  ResidentPlugins* const keep_plugins = coverage.empty() ? &resident_plugins : nullptr;
  auto folder = [&](size_t n) { return root / case_folder_name(numbers[n], selected[n]->name); };
  auto body = [&](size_t n, PhaseMark* phase) {
    const CaseSettings settings{folder(n), plugin_dir, options.update_golden, output_folder->golden_writes(), phase,
                                keep_plugins};
    return run_case(project, *selected[n], settings);
  };
  auto take = [&](CaseProcess& child) {
    const size_t n = child.current();
    results[n].report = child.take_report();
    done[n] = true;
    if (exclusive(*selected[n])) exclusive_running = false;
  };

  while (printed < selected.size() && stop_signal == 0) {
    // Hand out cases while children are free or may be made; a case that needs the ports or the
    // CAN bus to itself waits for the one before it.
    // Once every child is busy, each is handed cases ahead, so that it need not wait for the
    // runner between cases (which a loaded machine wakes late). With -j 1 many: there is no other
    // child to run them sooner; beside other children one, so that few wait behind a slow case.
    while (!returned.empty() || next < selected.size()) {
      const size_t n = returned.empty() ? next : *returned.begin();
      const Case& c = *selected[n];
      if (exclusive(c) && exclusive_running) break;
      CaseProcess* free_child = nullptr;
      for (auto& child : children) {
        if (child && child->idle()) free_child = child.get();
      }
      size_t alive = 0;
      for (auto& child : children) alive += child != nullptr;
      if (free_child == nullptr && alive >= static_cast<size_t>(options.jobs)) {
        for (auto& child : children) {
          if (child && child->take_ahead() && child->queued() < cases_ahead &&
              (free_child == nullptr || child->queued() < free_child->queued())) {
            free_child = child.get();
          }
        }
        if (free_child == nullptr) break;
      }
      if (free_child == nullptr) {
        guardian.start();
        try {
          children.push_back(std::make_unique<CaseProcess>(body, close_inherited));
        } catch (const std::exception& error) {
          err << "panelsim test: " << error.what() << "\n";
          return 2;
        }
        free_child = children.back().get();
        guardian.watch(free_child->pid());
      }
      free_child->start(n, c, folder(n), settle_run_limits(project.run, case_run_limits(c), {}).timeout_s);
      exclusive_running = exclusive_running || exclusive(c);
      if (returned.empty()) {
        ++next;
      } else {
        returned.erase(returned.begin());
      }
    }

    std::vector<pollfd> fds;
    std::vector<CaseProcess*> owners;
    if (g_signal_pipe[0] >= 0) {
      fds.push_back({g_signal_pipe[0], POLLIN, 0});
      owners.push_back(nullptr);
    }
    const auto now = std::chrono::steady_clock::now();
    int wait_ms = 1000;
    for (auto& child : children) {
      if (!child) continue;
      child->enforce_deadline(now);
      for (int fd : {child->report_fd(), child->output_fd()}) {
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        owners.push_back(child.get());
      }
      if (child->busy()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(child->deadline() - now).count();
        wait_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(wait_ms, left + 1)));
      }
    }
    // Children with many cases queued need nothing of the runner for a while: it then waits on
    // signals only and takes what they wrote in one go, instead of waking for each case.
    bool stocked = cases_ahead > 1 && !children.empty() && g_signal_pipe[0] >= 0;
    for (auto& child : children) stocked = stocked && child && child->queued() >= cases_ahead / 2;
    if (stocked) ::poll(fds.data(), 1, std::min(wait_ms, kStockedWaitMs));  // fds[0]: the signal pipe
    bool child_ended = false;
    if (!fds.empty() && ::poll(fds.data(), fds.size(), stocked ? 0 : wait_ms) > 0) {
      for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        if (owners[k] != nullptr) {
          owners[k]->read_from(fds[k].fd);
          continue;
        }
        const SignalsSeen seen = read_signals();
        child_ended = child_ended || seen.child_ended;
        if (stop_signal == 0) stop_signal = seen.stop;
      }
    }
    // A child's end is noticed by waiting for it: what it forked may keep its pipes open. The
    // runner is a subreaper, so what a child forked comes to it when the child ends; such a
    // process that left its group is reaped here.
    if (stop_signal != 0) {
      for (auto& child : children) {
        if (child) child->interrupt(stop_signal);
      }
    } else if (child_ended) {
      for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) break;
        CaseProcess* owner = nullptr;
        for (auto& child : children) {
          if (child && child->pid() == info.si_pid) owner = child.get();
        }
        if (owner != nullptr) {
          owner->notice_end();
        } else {
          ::waitpid(info.si_pid, nullptr, 0);
        }
      }
    }
    for (auto& child : children) {
      if (!child) continue;
      while (child->case_done()) take(*child);
      for (const size_t n : child->take_back_queued()) {
        returned.insert(n);
        if (exclusive(*selected[n])) exclusive_running = false;
      }
      if (child->gone()) {
        guardian.forget(child->pid());
        child.reset();
      }
    }
    children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
    // Results in the file's order, whatever order the children end in.
    // Once a wake: whoever reads the runner's output through a pipe sees each result as it comes.
    const size_t printed_before = printed;
    while (printed < selected.size() && done[printed]) print_result(out, results[printed++]);
    if (printed != printed_before) out.flush();
  }
  for (auto& child : children) {  // ends the children and their groups
    const pid_t group = child->pid();
    child.reset();
    guardian.forget(group);
  }
  children.clear();

  // After a stop, what ran: the cases that ended and those the stop interrupted.
  std::vector<CaseResult> reported;
  size_t interrupted = 0;
  for (size_t n = 0; n < selected.size(); ++n) {
    if (!done[n]) continue;
    if (n >= printed) print_result(out, results[n]);
    interrupted += results[n].report.verdict == Verdict::kError && results[n].report.error.rfind("interrupted:", 0) == 0;
    reported.push_back(results[n]);
  }
  size_t passed = 0;
  for (const CaseResult& r : reported) passed += r.report.verdict == Verdict::kPassed;
  out << passed << " passed, " << reported.size() - passed << " failed\n";
  if (stop_signal != 0) {
    out << "stopped by " << (stop_signal == SIGINT ? "SIGINT" : "SIGTERM") << ": " << interrupted
        << (interrupted == 1 ? " case" : " cases") << " interrupted, " << selected.size() - reported.size()
        << " not run\n";
  }
  if (passed != reported.size()) out << "case folders: " << root.string() << "\n";
  out.flush();
  if (!options.junit.empty()) {
    if (const std::string problem = write_junit(options.junit, scenario.suite, reported); !problem.empty()) {
      err << "panelsim test: " << problem << "\n";
      return stop_signal != 0 ? 128 + stop_signal : 2;
    }
  }
  bool any_ran = false;  // a case that could not run (ERROR) counted nothing
  for (const CaseResult& r : reported) any_ran = any_ran || r.report.verdict != Verdict::kError;
  if (!coverage.empty() && !any_ran) err << "panelsim test: --coverage: no case ran, so nothing was counted\n";
  if (!coverage.empty() && any_ran) {
    std::vector<CoveredMacro> macros;
    for (const MacroConfig& macro : project.macros) macros.push_back({macro.name, macro.plugin.stem().string()});
    const std::filesystem::path scenario_folder = std::filesystem::absolute(scenario.file).parent_path();
    const std::filesystem::path plugins = plugin_dir.empty() ? project.plugin_dir : plugin_dir;
    CoverageLimits limits;
    limits.timeout_ms = options.coverage_timeout_ms;
    limits.stop_fd = g_signal_pipe[0];
    limits.stop_signal = [&stop_signal] {  // a stop during the report, also after one during the cases
      const int signal = read_signals().stop;
      if (signal != 0) stop_signal = signal;
      return signal;
    };
    if (const std::string problem = write_coverage(coverage, macros, scenario_folder, plugins, limits, out);
        !problem.empty()) {
      err << "panelsim test: " << problem << "\n";
      return stop_signal != 0 ? 128 + stop_signal : 2;
    }
  }
  if (stop_signal != 0) return 128 + stop_signal;
  return passed == reported.size() ? 0 : 1;
}

}  // namespace panelsim::scenario
