// `panelsim run PROJECT --for DURATION`: the project's triggers on the real plug-ins, through the
// binary as a user runs it.

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "support/cli_runner.h"

namespace {

using panelsim_test::Outcome;
using panelsim_test::panelsim;

// The caller's text goes last, so it can hold a macro name, more options or nothing at all. Macro
// and option checks therefore run against an otherwise complete command line.
std::string demo_for(const std::string& rest) {
  const auto out = panelsim_test::fresh_dir("triggers_out");
  return std::string("run ") + DEMO_PROJECT + " --plugin-dir " MACRO_PLUGIN_DIR " --output " + out.string() +
         " --no-frames " + rest;
}

// "  chainplot1   2   0   0   0" -> the runs column of that macro's row.
std::string runs_of(const std::string& output, const std::string& macro) {
  // The leading newline and two spaces tie the match to the start of a table row, so a macro named
  // inside a message is not taken for its row. The spaces required after the name keep chainplot1
  // from matching a longer name. A missing row gives "none", which fails the caller's comparison
  // with a readable value.
  std::smatch m;
  if (!std::regex_search(output, m, std::regex("\n  " + macro + " +([0-9]+) +([0-9]+) +([0-9]+)"))) return "none";
  return m[1];
}

TEST(RunTriggers, TheDemosStartBitRunsChainplot1OnEachRisingEdgeAndChainplot2OnEachFallingOne) {
  // The values separate the start bit from the whole word. 0x11 raises bit 0 together with bit 4,
  // and 0x10 drops bit 0 while the word stays nonzero, so a falling edge must still be seen at 3.5
  // s. The write at 2500ms is given after the one at 3500ms, so the options are not in time order.
  const Outcome o = panelsim(demo_for("--for 5s --virtual-time --at 1s LW:800=1 --at 2s LW:800=0 "
                                      "--at 3s LW:800=0x11 --at 3500ms LW:800=0x10 --at 2500ms LW:704=5,6 --show LW:700 --show LW:710"));
  ASSERT_EQ(o.status, 0) << o.output;
  // The total is the sum of the rows checked below: 2 + 2 + 5 + 1 + 1 = 11.
  EXPECT_NE(o.output.find("ran the project's triggers for 5.000 s of virtual time: 11 runs"), std::string::npos)
      << o.output;
  EXPECT_EQ(runs_of(o.output, "chainplot1"), "2") << o.output;  // at 1 s and 3 s
  EXPECT_EQ(runs_of(o.output, "chainplot2"), "2") << o.output;  // at 2 s and 3.5 s
  EXPECT_EQ(runs_of(o.output, "pathview"), "5") << o.output;
  EXPECT_EQ(runs_of(o.output, "paircopy"), "1") << o.output;
  EXPECT_EQ(runs_of(o.output, "tablefill"), "1") << o.output;  // at start
  EXPECT_NE(o.output.find("  LW[700]: 5 (0x5)\n"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("  LW[710]: 101 (0x65)\n"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("exit status 0: passed"), std::string::npos);
}

// test_misbehaver every 100 ms: "mode" W 0 says what each run does, "count" W 1 counts them.
std::string misbehaver_every_100ms(const std::string& more_of_the_project = "") {
  const auto dir = panelsim_test::fresh_dir("triggers_misbehave");
  const std::string project = dir.string() + "/line.toml";
  // The unnamed stream is destroyed at the end of this statement, which closes the file before the
  // simulator is started on it. The extra text lands after the variables table, so it has to open
  // with a table header of its own.
  std::ofstream(project) << "[project]\nplugin_dir = \"" MACRO_PLUGIN_DIR "\"\n"
                            "[[area]]\nname = \"W\"\nelements = 8\n"
                            "[macros.test_misbehaver]\nid = \"ff447e0dd9ac47e585a5d0813a97fd03\"\n"
                            "triggers = [{ on = \"every\", period_ms = 100 }]\n"
                            "[macros.test_misbehaver.variables]\n"
                            "\"mode\" = { area = \"W\", first = 0, length = 1 }\n"
                            "\"count\" = { area = \"W\", first = 1, length = 1 }\n"
                         << more_of_the_project;
  // The trailing space lets callers append their options directly.
  return "run " + project + " --output " + dir.string() + "/out --no-frames --virtual-time ";
}

// `--for --trace`: each run between its marks, with its trigger as the summary names it, and
// every line at the session's virtual time (which a run's requests share: it made no delay).
TEST(RunTriggers, TheTraceMarksEachRunAndTimesEachLine) {
  const auto trace = panelsim_test::fresh_dir("triggers_trace") / "trace.jsonl";
  // With a period of 100 ms, 250 ms leaves room for the runs at 100 and 200; the next would be due
  // at 300.
  const Outcome o = panelsim(misbehaver_every_100ms() + "--for 250ms --trace " + trace.string());
  ASSERT_EQ(o.status, 0) << o.output;
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const size_t per_run = 2 + 6;  // the marks around the run's six requests
  ASSERT_EQ(lines.size(), 2 * per_run) << o.output;  // at 100 and 200 ms
  for (size_t run = 0; run < 2; ++run) {
    const std::string at = std::to_string(100 * (run + 1));
    const std::string time = R"({"t_ms":)" + at + ",";
    EXPECT_EQ(lines[run * per_run], time + R"("run":"start","macro":"test_misbehaver","cause":"every 100 ms"})");
    // Covers indexes 1 to 6 of the run's eight lines; 0 and 7 are the marks, compared in full
    // outside this loop.
    for (size_t i = 1; i + 1 < per_run; ++i) {
      // Searching backwards from position 0 can only match at the start of the line, so this is a
      // prefix test; the rest of the request's line is left open.
      EXPECT_EQ(lines[run * per_run + i].rfind(time + R"("macro":"test_misbehaver","command":)", 0), 0u)
          << lines[run * per_run + i];
    }
    EXPECT_EQ(lines[run * per_run + per_run - 1],
              time + R"("run":"end","macro":"test_misbehaver","cause":"every 100 ms","start_ms":)" + at +
                  R"(,"end_ms":)" + at + R"(,"result":0})");
  }
}

TEST(RunTriggers, EveryFailedTriggeredRunIsListedWithItsTimeAndDecidesTheExitStatus) {
  // Mode 7 holds from 450 to 650 ms, so just the runs at 500 and 600 fail. The later runs succeed,
  // yet the exit status stays 3.
  const Outcome failing = panelsim(misbehaver_every_100ms() + "--for 1s --at 450ms W:0=7 --at 650ms W:0=0");
  EXPECT_EQ(failing.status, 3) << failing.output;
  EXPECT_NE(failing.output.find("runs that failed: 2\n  at 0.500 s test_misbehaver (every 100 ms): returned 3\n"
                                "  at 0.600 s test_misbehaver (every 100 ms): returned 3\n"),
            std::string::npos)
      << failing.output;
  // Failed returns do not end the session: it runs at 100, 200 and so on up to 1000 ms, including
  // the run due exactly at the end.
  EXPECT_EQ(runs_of(failing.output, "test_misbehaver"), "10");

  // The mode changes between the runs at 100 and 200 ms, so the run at 200 is the first with
  // failed requests. These give status 4, apart from the 3 of a failing return value.
  const Outcome request = panelsim(misbehaver_every_100ms() + "--for 300ms --at 150ms W:0=8");
  EXPECT_EQ(request.status, 4) << request.output;
  EXPECT_NE(request.output.find("at 0.200 s test_misbehaver (every 100 ms): 2 requests failed"), std::string::npos)
      << request.output;

  // A crash ends the session at once, with its report.
  const Outcome crash = panelsim(misbehaver_every_100ms() + "--for 10s --at 250ms W:0=1");
  EXPECT_EQ(crash.status, 5) << crash.output;
  EXPECT_NE(crash.output.find("test_misbehaver crashed: SIGSEGV"), std::string::npos) << crash.output;
  // The runs at 100 and 200 ms finish before the mode is set at 250; the third crashes at 300, and
  // the remaining time up to 10 s is not run.
  EXPECT_NE(crash.output.find("3 runs; stopped at 0.300 s"), std::string::npos) << crash.output;
  EXPECT_NE(crash.output.find("at 0.300 s test_misbehaver (every 100 ms): crashed (SIGSEGV)"), std::string::npos)
      << crash.output;
}

// Each triggered run has the time limit of a run by hand: the project's [run] timeout, which the
// stop message names.
TEST(RunTriggers, ATriggeredRunThatSpinsStopsAtTheProjectsTimeout) {
  // Mode 6 arrives at 250 ms, so two runs complete normally before one spins. The appended [run]
  // table supplies the limit that has to stop it.
  const Outcome spin = panelsim(misbehaver_every_100ms("[run]\ntimeout = 0.5\n") + "--for 10s --at 250ms W:0=6");
  EXPECT_EQ(spin.status, 6) << spin.output;
  EXPECT_NE(spin.output.find(": the run's time limit of 0.5 s passed ([run] timeout = 0.5 in line.toml)\n"),
            std::string::npos)
      << spin.output;
}

TEST(RunTriggers, MistakesOfTheCommandLineAreUsageErrors) {
  // Each message is matched as a part of the output, so a row may give only its beginning, as the
  // "soon" row does. Rows with --at 1s under --for 1s expect complaints about the area, not the
  // time: a write exactly at the end is not too late. LW:1024 is one past the last element, 1023.
  const struct {
    const char* arguments;
    const char* message;
  } rows[] = {
      {"", "name the MACRO to run, or run the project's triggers with --for DURATION"},
      {"paircopy --for 1s", "--for runs the project's triggers: name no MACRO (\"paircopy\")"},
      {"paircopy --at 1s LW:800=1", "--at needs --for DURATION, and no MACRO"},
      {"--for 1s --repeat 2", "--repeat runs a named macro; --for runs the project's triggers"},
      {"--for 5days", "--for \"5days\": a duration is a number and a unit: 500ms, 5s, 1.5s, 10m or 1h"},
      {"--for 10000000h", "--for \"10000000h\": the longest duration is 366 days"},
      {"--for 0.0000001", "--for \"0.0000001\": the smallest duration above 0 is 1 ms"},
      {"--for 1.5ms", "--for \"1.5ms\": durations are whole milliseconds: 1ms or 2ms?"},
      {"--for 1s --at 2s LW:800=1", "--at \"2s LW:800=1\" comes after the end of the run (--for 1s)"},
      {"--for 1s --at 1s LX:800=1", "--at \"1s LX:800=1\": the project has no area 'LX'"},
      {"--for 1s --at 1s LW:1024=1", "--at \"1s LW:1024=1\": area 'LW' has elements 0-1023"},
      {"--for 1s --at soon LW:1=1", "--at \"soon LW:1=1\": a duration is a number and a unit: 500ms, 5s"},
      {"--for 1s --at 0.0000001 LW:1=1", "--at \"0.0000001 LW:1=1\": the smallest duration above 0 is 1 ms"},
  };
  for (const auto& row : rows) {
    const Outcome o = panelsim(demo_for(row.arguments));
    // Status 2 keeps a usage mistake apart from the statuses 3 to 6 that the tests above expect
    // from runs that went wrong.
    EXPECT_EQ(o.status, 2) << row.arguments << "\n" << o.output;
    EXPECT_NE(o.output.find(row.message), std::string::npos) << row.arguments << "\n" << o.output;
  }
}

}  // namespace
