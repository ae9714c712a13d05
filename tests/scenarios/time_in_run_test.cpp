// Time inside a run in `panelsim test`: a macro that waits while the steps act, on virtual time
// and on the wall clock; checks that wait for a state (within_ms), the runs' times and the macro
// running now.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace {

using panelsim_test::Outcome;
using panelsim_test::panelsim;

std::string read_text(const std::filesystem::path& path);

// `period_ms`: the macro's period instead of the project's 1000 ms.
// `project_text`: more of the project file (a [run] section).
std::filesystem::path scenario(const std::string& name, const std::string& cases, int period_ms = 1000,
                               const std::string& project_text = "") {
  const std::filesystem::path dir = std::filesystem::path(SCENARIO_TEST_SCRATCH) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string project = read_text(WAITER_PROJECT);
  const std::string period = "period_ms = 1000";
  project.replace(project.find(period), period.size(), "period_ms = " + std::to_string(period_ms));
  std::ofstream(dir / "waiter.toml") << "[project]\nplugin_dir = \"" MACRO_PLUGIN_DIR "\"\n"
                                     << project_text << project.substr(project.find("[panel]"));
  const std::filesystem::path file = dir / (name + ".scenarios.toml");
  std::ofstream(file) << "project = \"waiter.toml\"\n" << cases;
  return file;
}

Outcome run(const std::filesystem::path& file, const std::string& options = "") {
  return panelsim("test " + file.string() + " --output " + (file.parent_path() / "cases").string() + options);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A macro that runs every period and waits 1.5 periods in each run: a step ends at its time, and
// the checks there see the runs that ended by then. On virtual time at 9.1 and 10.6 periods
// exactly; on the wall clock at a tenth of the scale, at 9.5 and 11.5 periods, half a period from
// any run's start or end, so that a loaded machine's lateness does not change what is seen.
std::string periodic_cases(bool virtual_time, int scale_ms) {
  const auto at = [&](int thousandths) { return std::to_string(thousandths * scale_ms / 1000); };
  const std::string given = std::string("given = { virtual_time = ") + (virtual_time ? "true" : "false") +
                            ", registers = [\"LW:0=" + at(1500) + "\"] }\n";
  const std::string first = virtual_time ? at(9100) : at(9500);
  const std::string second = virtual_time ? at(600) : at(1500);  // after 10 periods
  std::string times;
  for (const int start : {1000, 3000, 5000, 7000, 9000}) {
    times += std::string(times.empty() ? "" : ", ") + "{ start_ms = " + at(start) + ", end_ms = " + at(start + 1500) + " }";
  }
  return "[[case]]\nname = \"four runs ended, the fifth running\"\n" + given +
         "[[case.step]]\nadvance_ms = " + first + "\n"
         "[[case.step]]\nruns = { test_scenario_waiter = 4 }\nrunning = \"test_scenario_waiter\"\n"
         "expect = { registers = [\"LW:5=5\"] }\n\n"
         "[[case]]\nname = \"five runs ended over two steps\"\n" + given +
         "[[case.step]]\nadvance_ms = " + at(10000) + "\n[[case.step]]\nadvance_ms = " + second + "\n"
         "[[case.step]]\nruns = { test_scenario_waiter = 5 }\n" +
         (virtual_time ? "running = \"\"\n" : "running = \"test_scenario_waiter\"\n") +
         "run_times = { test_scenario_waiter = [" + times + (virtual_time ? "" : ", { start_ms = " + at(11000) + " }") + "] }\n"
         "tolerance_ms = " + (virtual_time ? "0" : "40") + "\n";
}

TEST(TimeInsideARun, AStepEndsAtItsTimeWhileTheMacroWaits) {
  struct Row {
    bool virtual_time;
    int scale_ms;
  };
  for (const Row& row : {Row{true, 1000}, Row{false, 100}}) {
    const Outcome o = run(scenario(std::string("periods_") + (row.virtual_time ? "virtual" : "wall"),
                                   periodic_cases(row.virtual_time, row.scale_ms), row.scale_ms),
                          " -j 2");
    EXPECT_EQ(o.status, 0) << row.virtual_time << "\n" << o.output;
    EXPECT_NE(o.output.find("2 passed, 0 failed"), std::string::npos) << o.output;
  }
}

// The handshake: the macro raises its request and polls the acknowledgement every 100 ms; a step
// writes it at 350 ms, and the poll at 400 ms sees it.
TEST(TimeInsideARun, AStepsWriteLandsWhileTheMacroPollsAndWithinMsSaysWhenItHeld) {
  const std::filesystem::path file = scenario("handshake", R"(
[[case]]
name = "acknowledged during the wait"
given = { registers = ["LW:0=100,20"] }
[[case.step]]
advance_ms = 1350
[[case.step]]
running = "test_scenario_waiter"
expect = { registers = ["LW:2=1", "LW:4=0"] }
[[case.step]]
write = ["LW:3=1"]
[[case.step]]
within_ms = 500
expect = { registers = ["LW:4=1", "LW:2=0"] }
[[case.step]]
run_times = { test_scenario_waiter = [{ start_ms = 1000, end_ms = 1400 }] }

[[case]]
name = "a state that does not come within its time"
given = { registers = ["LW:0=100,20"] }
[[case.step]]
advance_ms = 1000
[[case.step]]
within_ms = 300
expect = { registers = ["LW:4=1"] }
)");
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  const Outcome o = run(file, " --junit " + junit.string());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("PASS  acknowledged during the wait"), std::string::npos) << o.output;
  EXPECT_NE(read_text(junit).find(file.string() + ":13:1: held at 1.400 s, 50 ms after the step began"),
            std::string::npos)
      << read_text(junit);
  EXPECT_NE(o.output.find(file.string() + ":26:25: LW[4]: expected 1 (0x1), got 0 (0x0) (within 300 ms of 1.000 s)"),
            std::string::npos)
      << o.output;
}

// A run keeps its time limit while it waits: on virtual time a wait that outlasts the limit is taken
// whole (the same on every machine) and the run stopped at its end; the report says where it
// waited (its last request; the native build also names the line).
TEST(TimeInsideARun, AWaitingRunIsStoppedAtItsTimeLimitWhereItWaits) {
  const std::filesystem::path file = scenario("limit", R"(
[[case]]
name = "a wait longer than the limit"
[[case.step]]
advance_ms = 5000
[[case.step]]
runs = { test_scenario_waiter = 1 }
)", 1000, "[run]\ntimeout = 1\n");
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  const Outcome o = run(file, " --junit " + junit.string());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(read_text(junit).find("1 runs in 2.500 s of virtual time"), std::string::npos) << read_text(junit);
  for (const char* line : {" s (+1.50 s of virtual delays): the run's time limit of 1 s passed",
                           R"("command":"Delay","depth":1,"words":[1500])"}) {
    EXPECT_NE(o.output.find(line), std::string::npos) << line << "\n" << o.output;
  }
}

// `run --for` with an --at write: the write lands while the macro polls, on both clocks, and the
// poll after it sees it.
TEST(TimeInsideARun, AnAtWriteLandsWhileTheMacroPolls) {
  for (const char* clock : {" --virtual-time", ""}) {
    const std::filesystem::path file = scenario(std::string("at_write") + (*clock ? "_virtual" : "_wall"), "");
    const std::string project = (file.parent_path() / "waiter.toml").string();
    const Outcome o = panelsim("run " + project + " --for 1.5s --at 1250ms LW:3=1 --show LW:4-5" + clock +
                               " --set LW:0=100,20");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("LW[4]: 1 (0x1)"), std::string::npos) << clock << "\n" << o.output;
    EXPECT_NE(o.output.find("test_scenario_waiter        1 "), std::string::npos) << clock << "\n" << o.output;
  }
}

TEST(TimeInsideARun, MistakesInTheTimedChecksAreRefusedWithTheirPlace) {
  const struct {
    const char* text;
    const char* message;
  } rows[] = {
      {"[[case]]\nname = \"a\"\n[[case.step]]\nwithin_ms = 5\n",
       ":4:1: a step needs one of 'write', 'advance_ms', 'run', 'peer', 'expect', 'runs', 'run_times' and 'running'"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nrun_times = { test_scenario_waiter = [{ end_ms = 5 }] }\n",
       ":5:39: a run's time needs start_ms"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nrun_times = { test_scenario_waiter = [{ start_ms = 9, end_ms = 5 }] }\n",
       "end_ms comes before start_ms"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nrun_times = { test_scenario_waiter = [{ start_ms = 9 }, "
       "{ start_ms = 20 }] }\n",
       "only the last run may be still running (without end_ms)"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nrun_times = { test_scenario_waiter = [{ start_ms = 9, result = 0 }] }\n",
       ":5:39: a run that has not ended has no result: give end_ms"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nrun_times = { test_scenario_waiter = [{ start_ms = 9, end_ms = 9, "
       "result = 0, stopped = \"crashed (SIGSEGV)\" }] }\n",
       "a run either returns ('result') or stops ('stopped'), not both"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nruns = { test_scenario_waiter = 1 }\ntolerance_ms = 5\n",
       ":6:16: tolerance_ms is the tolerance of 'run_times', and the step has none"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nrunning = \"waitr\"\n",
       ":5:11: the project has no macro named 'waitr'"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nwithin_ms = 5\nexpect = { frame = { golden = \"x.png\" } }\n",
       "a step with within_ms does not expect frame"},
  };
  int row = 0;
  for (const auto& r : rows) {
    const std::filesystem::path file = scenario("bad_timed_step" + std::to_string(row++), r.text);
    const Outcome o = run(file);
    EXPECT_EQ(o.status, 2) << r.text << o.output;
    EXPECT_NE(o.output.find(r.message), std::string::npos) << r.text << "\n" << o.output;
  }
}

}  // namespace
