// How a run ends when its macro crashes, hangs, is interrupted or returns non-zero: the exit
// status, the report and the summary, the trace and the retentive state. The panelsim binary runs
// in a child process, as a user runs it; one test checks the containment in-process too.
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/dispatch/run_guard.h"
#include "panelsim/session/exit_status.h"
#include "sim_fixture.h"
#include "support/cli_runner.h"

namespace {

using panelsim::ExitStatus;
using Clock = std::chrono::steady_clock;

#if defined(__arm__)
constexpr bool kArm = true;
#else
constexpr bool kArm = false;
#endif

// What test_misbehaver does, from "mode"[0].
enum Mode : int {
  kReturnZero = 0,
  kNullPointer = 1,
  kDivideByZero = 2,
  kStackOverflow = 3,
  kAbort = 4,
  kPollForever = 5,
  kSpinForever = 6,
  kReturnThree = 7,
  kFailingRequest = 8,
  kDelayForever = 9,
  kWildBuffer = 10,
  kReadPastBuffer = 11,
  kLibraryForever = 12,
};

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer checks the simulator's own copies and reports a wild buffer before it faults.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// "mode" is W 0; "count", a counter that every run adds 1 to, is the retentive R 0.
std::string misbehaver_project() {
  return std::string(R"(
[project]
name = "misbehave"
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[[area]]
name = "W"
elements = 16
[[area]]
name = "R"
elements = 4
retentive = true
[macros.test_misbehaver]
id = "ff447e0dd9ac47e585a5d0813a97fd03"
[macros.test_misbehaver.variables]
"mode" = { area = "W", first = 0, length = 1 }
"count" = { area = "R", first = 0, length = 1 }
[macros.test_misbehaver_caller]
id = "07a1a7e4487044fa92440413de720627"
)");
}

std::filesystem::path write_project(const std::string& name) {
  const auto dir = panelsim_test::fresh_dir(name);
  std::ofstream(dir / "project.toml") << misbehaver_project();
  return dir;
}

// panelsim in a child process, its stdout and stderr in one pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& arguments) {
    started_ = Clock::now();
    const panelsim_test::StartedPanelsim started = panelsim_test::start_panelsim(arguments, true);
    EXPECT_GE(started.pid, 0) << "panelsim did not start";
    pid_ = started.pid;
    out_ = started.output;
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Reads the output until the child has ended or `limit` has passed; then kills it.
  void wait(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const Clock::time_point deadline = Clock::now() + limit;
    bool ended = false;
    while (!ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd entry{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n > 0) output.append(chunk, static_cast<size_t>(n));
      ended = n <= 0;  // the child closed its end: it is ending
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      output += "\n(killed: it did not end in time)";
    }
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  void signal(int number) { kill(pid_, number); }

  std::string output;
  int status = -1;
  double seconds = 0;  // from the start to the end

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  Clock::time_point started_;
};

std::vector<std::string> run_arguments(const std::filesystem::path& dir, const char* macro, int mode,
                                       std::vector<std::string> extra = {}) {
  std::vector<std::string> arguments = {"run", (dir / "project.toml").string(), macro, "--no-frames",
                                        "--set", "W:0=" + std::to_string(mode)};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A line of the crash report that only a plug-in with debug and unwind information gives: the
// panel build (MinSizeRel) has neither.
std::string with_debug_info(const std::string& line) { return PLUGINS_HAVE_DEBUG_INFO ? line : "where: "; }
// A line of a stop report that only a plug-in with unwind information gives: the macro's frame,
// found on the stack of the request at which the stop took effect.
std::string with_unwind_info(const std::string& line) { return PLUGINS_HAVE_DEBUG_INFO ? line : ""; }

TEST(RunControl, ExitStatusesAndReports) {
  struct Case {
    const char* what;
    const char* macro;
    int mode;
    std::vector<std::string> options;
    ExitStatus status;
    std::vector<std::string> lines;  // each must appear in the output
  };
  const std::string crasher = "test_misbehaver";
  const Case cases[] = {
      {"returns 0", "test_misbehaver", kReturnZero, {}, ExitStatus::kPassed,
       {"panelsim: ran test_misbehaver 1 time, result 0", "panelsim: exit status 0: passed\n"}},
      {"returns 3", "test_misbehaver", kReturnThree, {}, ExitStatus::kMacroFailed,
       {"panelsim: ran test_misbehaver 1 time, result 3",
        "panelsim: exit status 3: the macro returned non-zero\n"}},
      {"null pointer", "test_misbehaver", kNullPointer, {}, ExitStatus::kMacroCrashed,
       {"panelsim: test_misbehaver crashed: SIGSEGV (invalid memory access) at address 0x0\n",
        "  where: test_misbehaver.so+0x", with_debug_info("test_misbehaver.cpp:"),
        "  macros running: test_misbehaver\n",
        // Reading the mode (a "GetMem", then a "ByteOrder") is the last thing before the crash.
        R"(  last request: #6 {"macro":"test_misbehaver","command":"ByteOrder","depth":1,"variable":"mode","index":0,"count":2,"type":1,"result":1,"error":0})",
        "panelsim: ran test_misbehaver 1 time; run 1 crashed (SIGSEGV) in test_misbehaver",
        "panelsim: exit status 5: the macro crashed\n"}},
      {"divide by zero", "test_misbehaver", kDivideByZero, {}, ExitStatus::kMacroCrashed,
       // ARM divides in a library routine, which raises SIGFPE itself.
       {kArm ? "crashed: SIGFPE (arithmetic error raised in software" : "crashed: SIGFPE (integer division by zero)\n",
        with_debug_info("test_misbehaver.cpp:")}},
      {"stack overflow", "test_misbehaver", kStackOverflow, {}, ExitStatus::kMacroCrashed,
       {"crashed: SIGSEGV (stack overflow)", with_debug_info(" in (anonymous namespace)::recurse(int) at ")}},
      {"abort", "test_misbehaver", kAbort, {}, ExitStatus::kMacroCrashed,
       {"crashed: SIGABRT (abort() was called)\n", with_debug_info("  called from: test_misbehaver.so+0x"), "panelsim: exit status 5"}},
      {"crash under CallMacro", "test_misbehaver_caller", kNullPointer, {}, ExitStatus::kMacroCrashed,
       {"panelsim: test_misbehaver crashed: SIGSEGV",
        "  macros running: test_misbehaver_caller > test_misbehaver (each started by the one before with \"CallMacro\")\n",
        R"(  last request: #7 {"macro":"test_misbehaver","command":"ByteOrder","depth":2,)",
        "run 1 crashed (SIGSEGV) in test_misbehaver"}},
      {"polls for ever", "test_misbehaver", kPollForever, {"--timeout", "0.5"}, ExitStatus::kStopped,
       {"panelsim: stopped test_misbehaver after 0.5",
        ": the run's time limit of 0.5 s passed (--timeout 0.5)\n",
        // Stopped at a request, or by the timer in the library's code that makes it: the macro's
        // call, found on the request's or the signal's stack.
        with_unwind_info("  where: test_misbehaver.so+0x"), with_unwind_info(" in _macro_main at "),
        with_unwind_info("test_misbehaver.cpp:"),
        R"("depth":1,"variable":"mode")",
        "run 1 stopped at its time limit in test_misbehaver",
        "panelsim: exit status 6: the run was stopped\n"}},
      {"spins without requests", "test_misbehaver", kSpinForever, {"--timeout", "0.5"}, ExitStatus::kStopped,
       // Stopped by the timer in the plug-in's own code: the instruction it interrupted.
       {"panelsim: stopped test_misbehaver after 0.5", "\n  where: test_misbehaver.so+0x",
        with_debug_info(" in _macro_main at "), with_debug_info("test_misbehaver.cpp:"),
        "run 1 stopped at its time limit"}},
      {"spins inside the runtime library", "test_misbehaver", kLibraryForever, {"--timeout", "0.5"},
       ExitStatus::kStopped,
       // Stopped by the timer in CRC16, compiled into the plug-in: the macro's call of it.
       {"panelsim: stopped test_misbehaver after 0.5", "\n  where: test_misbehaver.so+0x",
        with_unwind_info(" in _macro_main at "), with_unwind_info("test_misbehaver.cpp:"),
        with_unwind_info(" (inside the runtime library's CRC16)\n"), "run 1 stopped at its time limit"}},
      {"request limit", "test_misbehaver", kPollForever, {"--max-requests", "1000"}, ExitStatus::kStopped,
       {"panelsim: stopped test_misbehaver at its request 1001: the run's limit of 1000 requests (--max-requests 1000)\n",
        R"(  last request: #1000 {"macro":"test_misbehaver","command":"ByteOrder")",
        with_unwind_info(" (making its last request)\n"),
        "run 1 stopped at its request limit in test_misbehaver"}},
      {"a --repeat stops at the crash", "test_misbehaver", kNullPointer, {"--repeat", "3"}, ExitStatus::kMacroCrashed,
       {"panelsim: ran test_misbehaver 1 time; run 1 crashed"}},
      {"a failing request", "test_misbehaver", kFailingRequest, {}, ExitStatus::kRequestsFailed,
       {"panelsim: ran test_misbehaver 1 time, result 0", "panelsim: exit status 4: requests failed\n"}},
      {"an allowed failure", "test_misbehaver", kFailingRequest, {"--allow-failure", "GetMem:3", "--allow-failure", "ByteOrder:3"}, ExitStatus::kPassed,
       {"panelsim: exit status 0: passed\n"}},
      // The macro's own result decides before the requests do.
      {"a failure is injected and the macro returns 3", "test_misbehaver", kReturnThree, {"--fail", "SetMem:4"},
       ExitStatus::kMacroFailed, {"panelsim: exit status 3"}},
      {"a crash inside panelsim, serving a wild buffer", "test_misbehaver", kWildBuffer, {}, ExitStatus::kMacroCrashed,
       {"panelsim: test_misbehaver crashed: SIGSEGV (invalid memory access) at address 0x10\n",
        " (inside panelsim, while it served the last request)",
        with_debug_info("  called from: test_misbehaver.so+0x"),
        R"(  last request: #7 {"macro":"test_misbehaver","command":"GetMem","depth":1,"variable":"mode","index":0,"count":2,"ended":"being served"})"}},
  };
  for (const Case& c : cases) {
    if (kSanitized && c.mode == kWildBuffer) continue;
    const auto dir = write_project("case");
    Child child(run_arguments(dir, c.macro, c.mode, c.options));
    child.wait();
    EXPECT_EQ(child.status, panelsim::exit_code(c.status)) << c.what << "\n" << child.output;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(contains(child.output, line)) << c.what << ": missing " << line << "\n" << child.output;
    }
    // Every run ends with the summary.
    EXPECT_TRUE(contains(child.output, "\nrequests:\n")) << c.what << "\n" << child.output;
  }
}

TEST(RunControl, ATimeoutOfTwoSecondsEndsALoopingRunWithinThree) {
  const auto dir = write_project("timeout");
  Child child(run_arguments(dir, "test_misbehaver", kPollForever, {"--timeout", "2"}));
  child.wait();
  EXPECT_EQ(child.status, panelsim::exit_code(ExitStatus::kStopped)) << child.output;
  EXPECT_GE(child.seconds, 2.0);
  // The run itself stops at 2 s; the whole process, start-up included, within 3 s. Under
  // qemu-arm (the panel build) start-up alone can take a second or more on a busy machine.
  const double start_up_allowance = sizeof(void*) == 4 ? 2.0 : 0.0;
  EXPECT_LT(child.seconds, 3.0 + start_up_allowance) << child.output;
  EXPECT_TRUE(std::regex_search(child.output, std::regex(R"(stopped test_misbehaver after 2\.\d\d s)")))
      << child.output;
  EXPECT_TRUE(contains(child.output, "registers changed:")) << child.output;
}

TEST(RunControl, TheProjectsLimitAppliesAndVirtualDelaysCountTowardsIt) {
  // With --virtual-time a macro that only waits is stopped by the clock that its delays advance,
  // long before the wall clock would stop it.
  const auto dir = write_project("virtual");
  std::ofstream(dir / "project.toml", std::ios::app) << "[run]\ntimeout = 30\n";
  Child child(run_arguments(dir, "test_misbehaver", kDelayForever, {"--virtual-time"}));
  child.wait();
  EXPECT_EQ(child.status, panelsim::exit_code(ExitStatus::kStopped)) << child.output;
  EXPECT_TRUE(std::regex_search(child.output, std::regex(
      R"(stopped test_misbehaver after 0\.\d\d s \(\+30\.\d\d s of virtual delays\): the run's time limit of 30 s passed \(\[run\] timeout = 30 in project\.toml\))")))
      << child.output;
  EXPECT_LT(child.seconds, 10.0);
}

// The project's [run] timeout stops a macro that spins without requests; --timeout replaces it.
// Either way the stop message names the setting.
TEST(RunControl, TheProjectsTimeoutStopsASpinningRunAndTheCommandLineReplacesIt) {
  const struct {
    std::vector<std::string> options;
    const char* stop;
  } cases[] = {
      {{}, ": the run's time limit of 0.5 s passed ([run] timeout = 0.5 in project.toml)\n"},
      {{"--timeout", "0.3"}, ": the run's time limit of 0.3 s passed (--timeout 0.3)\n"},
  };
  for (const auto& c : cases) {
    const auto dir = write_project("project_timeout");
    std::ofstream(dir / "project.toml", std::ios::app) << "[run]\ntimeout = 0.5\n";
    Child child(run_arguments(dir, "test_misbehaver", kSpinForever, c.options));
    child.wait();
    EXPECT_EQ(child.status, panelsim::exit_code(ExitStatus::kStopped)) << child.output;
    EXPECT_TRUE(contains(child.output, c.stop)) << child.output;
    EXPECT_LT(child.seconds, 5.0) << child.output;
  }
}

TEST(RunControl, SigintAndSigtermEndALoopingRunWithinASecond) {
  const std::pair<int, Mode> cases[] = {{SIGINT, kPollForever}, {SIGTERM, kPollForever}, {SIGINT, kDelayForever}};
  for (const auto& [number, mode] : cases) {
    const auto dir = write_project("signal");
    const auto trace = dir / "trace.jsonl";
    Child child(run_arguments(dir, "test_misbehaver", mode, {"--timeout", "0", "--trace", trace.string()}));
    // Until the macro is looping: its trace has lines.
    for (int i = 0; i < 500; ++i) {
      std::error_code ignored;
      if (std::filesystem::exists(trace, ignored) && std::filesystem::file_size(trace, ignored) > 0) break;
      usleep(10000);
    }
    usleep(50000);
    const Clock::time_point sent = Clock::now();
    child.signal(number);
    child.wait();
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    const std::string name = number == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_LT(took, 1.0) << name;
    EXPECT_EQ(child.status, panelsim::exit_code(ExitStatus::kStopped)) << name << "\n" << child.output;
    EXPECT_TRUE(contains(child.output, "panelsim: interrupted by " + name + " while test_misbehaver was running"))
        << child.output;
    EXPECT_TRUE(contains(child.output, "panelsim: ran test_misbehaver 1 time; run 1 interrupted (" + name + ")"))
        << child.output;
    // The trace is whole: every line parses as far as this test looks, the last one included.
    std::ifstream lines(trace);
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    EXPECT_EQ(last.back(), '}') << last;
  }
}

TEST(RunControl, ALoopingRunsTraceStopsAtItsCap) {
  const auto dir = write_project("cap");
  const auto trace = dir / "trace.jsonl";
  Child child(run_arguments(dir, "test_misbehaver", kPollForever,
                            {"--trace", trace.string(), "--trace-cap", "64K", "--max-requests", "20000"}));
  child.wait();
  EXPECT_EQ(child.status, panelsim::exit_code(ExitStatus::kStopped)) << child.output;
  const auto size = std::filesystem::file_size(trace);
  EXPECT_LE(size, 64u * 1024 + 200);
  EXPECT_GE(size, 64u * 1024 - 200);
  std::ifstream lines(trace);
  std::string line, last;
  while (std::getline(lines, line)) last = line;
  EXPECT_TRUE(std::regex_search(last, std::regex(R"(^\{"t_ms":[0-9]+,"trace_cut":true,"cap_bytes":65536,)"))) << last;
  EXPECT_TRUE(contains(child.output, "trace: " + trace.string() + " was cut at its cap of 65536 bytes"))
      << child.output;
}

TEST(RunControl, ACrashKeepsTheTraceWithTheUnansweredCallMacro) {
  const auto dir = write_project("crash_trace");
  const auto trace = dir / "trace.jsonl";
  Child child(run_arguments(dir, "test_misbehaver_caller", kNullPointer, {"--trace", trace.string()}));
  child.wait();
  std::ifstream lines(trace);
  std::stringstream text;
  text << lines.rdbuf();
  // The target's requests, then the "CallMacro" that never got its answer, then the run's end
  // mark, which names the end in the same word.
  EXPECT_TRUE(std::regex_search(text.str(), std::regex(
      R"(\{"t_ms":[0-9]+,"macro":"test_misbehaver","command":"ByteOrder","depth":2,"variable":"mode".*\n)"
      R"(\{"t_ms":[0-9]+,"macro":"test_misbehaver_caller","command":"CallMacro","depth":1,"target":"ff447e0dd9ac47e585a5d0813a97fd03","target_name":"test_misbehaver","ended":"crashed"\}\n)"
      R"(\{"t_ms":[0-9]+,"run":"end","macro":"test_misbehaver_caller","cause":"by hand","start_ms":0,"end_ms":[0-9]+,"ended":"crashed"\}\n$)")))
      << text.str();
}

// A run by hand under virtual time: its lines carry the milliseconds that its delays skipped
// since the run started, and its marks its start and how it ended.
TEST(RunControl, APlainRunsTraceCountsTheSkippedDelays) {
  const auto dir = write_project("virtual_trace");
  const auto trace = dir / "trace.jsonl";
  Child child(run_arguments(dir, "test_misbehaver", kDelayForever,
                            {"--virtual-time", "--timeout", "2.5", "--trace", trace.string()}));
  child.wait();
  EXPECT_EQ(child.status, panelsim::exit_code(ExitStatus::kStopped)) << child.output;
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u) << child.output;
  EXPECT_EQ(lines[0], R"({"t_ms":0,"run":"start","macro":"test_misbehaver","cause":"by hand"})");
  for (size_t i = 1; i < 7; ++i) EXPECT_TRUE(contains(lines[i], R"({"t_ms":0,"macro":"test_misbehaver",)")) << lines[i];
  for (size_t i = 7; i < 10; ++i) {
    const std::string at = std::to_string(1000 * (i - 6));
    EXPECT_TRUE(contains(lines[i], R"({"t_ms":)" + at + R"(,"macro":"test_misbehaver","command":"Delay",)")) << lines[i];
  }
  EXPECT_EQ(lines[10], R"({"t_ms":3000,"run":"end","macro":"test_misbehaver","cause":"by hand","start_ms":0,"end_ms":3000,"ended":"timed out"})");
}

TEST(RunControl, ARunThatDidNotReturnSavesNoRetentiveState) {
  // Every run adds 1 to the retentive counter R 0; only completed runs are saved.
  for (const auto& [mode, options] : std::vector<std::pair<int, std::vector<std::string>>>{
           {kNullPointer, {}}, {kPollForever, {"--timeout", "0.2"}}}) {
    const auto dir = write_project("retentive");
    Child first(run_arguments(dir, "test_misbehaver", kReturnZero));
    first.wait();
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(contains(first.output, "R[0]: 0 -> 1")) << first.output;
    Child failing(run_arguments(dir, "test_misbehaver", mode, options));
    failing.wait();
    EXPECT_NE(failing.status, 0) << failing.output;
    Child after(run_arguments(dir, "test_misbehaver", kReturnZero));
    after.wait();
    EXPECT_TRUE(contains(after.output, "R[0]: 1 -> 2")) << "mode " << mode << "\n" << after.output;
  }
}

TEST(RunControl, ASanitizersReportOfAMacroEndsWithTheCrashStatus) {
  if (!kSanitized) GTEST_SKIP() << "only a sanitizer build sees a read past a stack buffer";
  const auto dir = write_project("sanitizer");
  Child child(run_arguments(dir, "test_misbehaver_caller", kReadPastBuffer));
  child.wait();
  EXPECT_EQ(child.status, panelsim::exit_code(ExitStatus::kMacroCrashed)) << child.output;
  EXPECT_TRUE(contains(child.output, "ERROR: AddressSanitizer: stack-buffer-overflow")) << child.output;
  EXPECT_TRUE(contains(child.output, "panelsim: the sanitizer's report above ends the run of "
                                     "test_misbehaver_caller > test_misbehaver; exit status 5\n"))
      << child.output;
}

TEST(RunControl, InProcessTheCrashIsContainedAndEndsTheSession) {
  panelsim_test::Sim sim(misbehaver_project());
  sim.sim->registers().find("W")->bytes[0] = kDivideByZero;
  const panelsim::RunOutcome outcome = sim.sim->run_to_end("test_misbehaver_caller");
  EXPECT_EQ(outcome.end, panelsim::RunEnd::kCrashed);
  EXPECT_EQ(outcome.crash.number, SIGFPE);
  EXPECT_TRUE(outcome.crash.in_plugin);
  EXPECT_EQ(outcome.chain, (std::vector<std::string>{"test_misbehaver_caller", "test_misbehaver"}));
  EXPECT_EQ(outcome.last.number, 7u);
  EXPECT_EQ(sim.sim->dispatcher().depth(), 0);
  EXPECT_THROW(sim.sim->run_to_end("test_misbehaver"), std::logic_error);
}

// A process that keeps the run guard's handlers between runs (a case process of panelsim test)
// still has the crash of each run contained, while a fault between the runs goes on to the
// handler that was there before, and so does one after the handlers are no longer kept.
TEST(RunControl, KeptHandlersContainEachRunAndPassOnAFaultBetweenRuns) {
  for (const bool between_runs : {true, false}) {
    SCOPED_TRACE(between_runs ? "between runs" : "after");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct sigaction before {};
      before.sa_handler = [](int) { ::_exit(42); };
      ::sigaction(SIGSEGV, &before, nullptr);
      void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      auto fault = [page] { *static_cast<volatile int*>(page) = 1; };
      {
        const panelsim::KeptRunHandlers kept;
        for (int run = 0; run < 2; ++run) {
          panelsim_test::Sim sim(misbehaver_project());
          sim.sim->registers().find("W")->bytes[0] = kDivideByZero;
          if (sim.sim->run_to_end("test_misbehaver").end != panelsim::RunEnd::kCrashed) ::_exit(1);
        }
        if (between_runs) fault();
      }
      fault();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "status " << status;
  }
}

// A run that does not return jumps past the end of the Serving scopes inside it: whatever served
// before the run serves after it, and no simulator serves once it is gone.
TEST(RunControl, ARunThatDoesNotReturnLeavesServingWhatServedBefore) {
  const auto dir = panelsim_test::fresh_dir("serving");
  std::ofstream(dir / "project.toml") << misbehaver_project();
  std::ostringstream console;
  const auto simulator = [&](std::optional<uint64_t> max_requests) {
    panelsim::SimulatorOptions options;
    options.output_dir = dir / "out";
    options.command_line_limits.max_requests = max_requests;
    return std::make_unique<panelsim::Simulator>(panelsim::load_project(dir / "project.toml"), options, console);
  };
  {  // a crash under "CallMacro", served by nothing before the run
    auto crashing = simulator(std::nullopt);
    crashing->registers().find("W")->bytes[0] = kDivideByZero;
    EXPECT_EQ(crashing->run_to_end("test_misbehaver_caller").end, panelsim::RunEnd::kCrashed);
    EXPECT_EQ(panelsim::Dispatcher::serving(), nullptr);
  }
  EXPECT_EQ(panelsim::Dispatcher::serving(), nullptr);
  {  // a stop at the request limit, inside the scope of another simulator
    panelsim_test::Sim other(panelsim_test::small_project());
    auto stopped = simulator(1);
    EXPECT_EQ(stopped->run_to_end("test_misbehaver_caller").end, panelsim::RunEnd::kRequestLimit);
    EXPECT_EQ(panelsim::Dispatcher::serving(), &other.sim->dispatcher());
  }
  EXPECT_EQ(panelsim::Dispatcher::serving(), nullptr);
}

}  // namespace
