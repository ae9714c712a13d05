// Cases over time in `panelsim test`: steps that write, let time pass, run by hand and check,
// on the probe project (the triggers are the case's own project file's).

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace {

using panelsim_test::Outcome;
using panelsim_test::panelsim;

// The probe project with triggers: paircopy when LW 704-705 change, the probe sub-macro never.
std::filesystem::path project_with_triggers(const std::filesystem::path& dir, const std::string& more = "") {
  std::ifstream in(PROBE_PROJECT);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The text to find has to stand in the probe project character for character. If it does not,
  // find() gives npos and replace() throws std::out_of_range, so a changed probe project stops the
  // test instead of running it without a trigger.
  const std::string at = "[macros.paircopy]\nid = \"d3f8b0a6c1e5497e9a6b0c3f9d2e8751\"\n";
  // The new key goes right after the id line because a TOML key belongs to the table header above
  // it; further down it could land in another macro's table.
  text.replace(text.find(at), at.size(), at + "triggers = [{ on = \"change\", at = \"LW:704-705\" }]\n");
  const std::filesystem::path file = dir / "probe.toml";
  // Whatever precedes [panel] is left out and a new [project] table with the build's plugin
  // directory takes its place. `more` comes last, so it has to open with its own table header, or
  // its keys would join the file's last table. The temporary stream closes at the end of this
  // statement, so the file is complete when its path is returned.
  std::ofstream(file) << "[project]\nplugin_dir = \"" MACRO_PLUGIN_DIR "\"\n" << text.substr(text.find("[panel]")) << more;
  return file;
}

// Each call needs a name of its own: the directory of that name is wiped first, which also clears
// traces and results of an earlier run.
std::filesystem::path scenario(const std::string& name, const std::string& cases, const std::string& more_of_the_project = "") {
  const std::filesystem::path dir = std::filesystem::path(SCENARIO_TEST_SCRATCH) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / (name + ".scenarios.toml");
  std::ofstream(file) << "project = \"" << project_with_triggers(dir, more_of_the_project).string() << "\"\n" << cases;
  return file;
}

Outcome run(const std::filesystem::path& file) {
  return panelsim("test " + file.string() + " --output " + (file.parent_path() / "cases").string());
}

TEST(ScenarioSteps, StepsWriteWaitRunByHandAndCheckInBetween) {
  // One write changes both LW 704 and 705 yet counts as one run of paircopy. Counts go on from the
  // start of the case: paircopy is still 1 at the last check, after the wait and the run by hand.
  const Outcome o = run(scenario("steps_pass", R"(
[[case]]
name = "a change runs paircopy; a run by hand and its failure are checked at their step"
[[case.step]]
write = ["LW:704=3,4"]
[[case.step]]
runs = { paircopy = 1 }
expect = { registers = ["LW:700=3,4,3,4"], requests = { SetMem = 4 } }
[[case.step]]
advance_ms = 250
[[case.step]]
run = "test_scenario_probe"
arg = 4
[[case.step]]
runs = { test_scenario_probe = 1, paircopy = 1 }
expect = { result = 0, failures = ["GetMem:4"] }

[[case]]
name = "a crash at a step ends the case, as its outcome expects"
[[case.step]]
run = "test_scenario_probe"
arg = 1
[[case.step]]
write = ["LW:704=5,6"]
[case.expect]
outcome = "crashes"
)"));
  // The exit status tells the outcomes apart: 0 when the cases hold, 1 when one fails, 2 when the
  // scenario file is refused.
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("2 passed, 0 failed"), std::string::npos) << o.output;
}

std::vector<std::string> file_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A case over time: its trace gives every line the case's virtual time, and marks each run, by
// trigger or by hand, where it starts and ends (one that did not return included: a stop, which a
// sanitizer build contains too, unlike a crash); its JUnit output lists the same marks.
TEST(ScenarioSteps, TheTraceAndTheJunitOutputShowWhenEachRunStartedAndEnded) {
  const std::filesystem::path file = scenario("steps_marks", R"(
[[case]]
name = "runs by trigger and by hand, the last one stopped at its time limit"
[[case.step]]
write = ["LW:704=3,4"]
[[case.step]]
advance_ms = 250
[[case.step]]
run = "test_scenario_probe"
[[case.step]]
advance_ms = 250
[[case.step]]
run = "test_scenario_probe"
arg = 2
[case.expect]
outcome = "times out"
)", "[run]\ntimeout = 0.1\n");
  const std::filesystem::path cases = file.parent_path() / "cases";
  const std::filesystem::path junit = file.parent_path() / "results.xml";
  const Outcome o = panelsim("test " + file.string() + " --output " + cases.string() + " --junit " + junit.string() +
                             " --keep-all");  // the case passes: only asked, it writes its trace
  // The test stops here on failure, since iterating over an output directory that was not created
  // would throw.
  ASSERT_EQ(o.status, 0) << o.output;

  std::filesystem::path trace;
  for (const auto& entry : std::filesystem::directory_iterator(cases)) {
    // The name of the case's own directory is not assumed; with a single case, whichever entry
    // holds a trace is the right one.
    if (std::filesystem::exists(entry.path() / "trace.jsonl")) trace = entry.path() / "trace.jsonl";
  }
  ASSERT_FALSE(trace.empty()) << "no trace.jsonl under " << cases;
  std::vector<std::string> marks;
  int64_t last_ms = 0;
  for (const std::string& line : file_lines(trace)) {
    const std::string head = "{\"t_ms\":";
    // rfind from position 0 matches at the start of the line alone. It has to hold before the
    // number is read: stoll throws without digits, and otherwise stops at the comma, so
    // {"t_ms":250,"run"... gives 250.
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    const int64_t at = std::stoll(line.substr(head.size()));
    // Equal times are allowed, as a run's start and end marks can share one.
    EXPECT_GE(at, last_ms) << line;
    last_ms = at;
    if (line.find("\"run\":") != std::string::npos) marks.push_back(line);
  }
  // Virtual time stands still during these runs, so start_ms equals end_ms, even for the run
  // stopped at its limit: the 0.1 s it used is not added to its 500 ms. That run has "ended" where
  // the others have "result".
  const std::vector<std::string> expected = {
      R"({"t_ms":0,"run":"start","macro":"paircopy","cause":"change LW:704-705"})",
      R"({"t_ms":0,"run":"end","macro":"paircopy","cause":"change LW:704-705","start_ms":0,"end_ms":0,"result":0})",
      R"({"t_ms":250,"run":"start","macro":"test_scenario_probe","cause":"by hand"})",
      R"({"t_ms":250,"run":"end","macro":"test_scenario_probe","cause":"by hand","start_ms":250,"end_ms":250,"result":5})",
      R"({"t_ms":500,"run":"start","macro":"test_scenario_probe","cause":"by hand"})",
      R"({"t_ms":500,"run":"end","macro":"test_scenario_probe","cause":"by hand","start_ms":500,"end_ms":500,"ended":"timed out"})",
  };
  EXPECT_EQ(marks, expected);

  std::ifstream in(junit);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searching for the whole block as one string also checks the order of the marks and that
  // nothing stands between them.
  EXPECT_NE(xml.find("runs over time:\n"
                     "  at 0.000 s paircopy (change LW:704-705) started\n"
                     "  at 0.000 s paircopy (change LW:704-705) ended: result 0\n"
                     "  at 0.250 s test_scenario_probe (by hand) started\n"
                     "  at 0.250 s test_scenario_probe (by hand) ended: result 5\n"
                     "  at 0.500 s test_scenario_probe (by hand) started\n"
                     "  at 0.500 s test_scenario_probe (by hand) ended: stopped at its time limit\n"),
            std::string::npos)
      << xml;
}

TEST(ScenarioSteps, AMismatchNamesItsStepAndTheTimeOfTheCount) {
  const std::filesystem::path file = scenario("steps_fail", R"(
[[case]]
name = "counts and registers that do not hold"
[[case.step]]
write = ["LW:704=3,4"]
[[case.step]]
advance_ms = 1500
[[case.step]]
runs = { paircopy = 2 }
expect = { registers = ["LW:700=9"] }
)");
  const Outcome o = run(file);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find(file.string() + ":10:21: runs of paircopy: expected 2, got 1 at 1.500 s"), std::string::npos)
      << o.output;
  // The wrong count does not end the step's checks: the register mismatch is reported as well.
  EXPECT_NE(o.output.find(file.string() + ":11:25: LW[700]: expected 9 (0x9), got 3 (0x3)"), std::string::npos)
      << o.output;
}

TEST(ScenarioSteps, BadStepsAreRefusedWithTheirPlace) {
  const struct {
    const char* text;
    const char* message;
  } rows[] = {
      {"[[case]]\nname = \"a\"\n[[case.step]]\nwrite = [\"LW:1=1\"]\nadvance_ms = 5\n",
       ":6:14: a step does one thing: write, advance_ms, run, peer, or check (expect, runs, run_times, running)"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nadvanse_ms = 5\n",
       ":5:14: unknown key \"advanse_ms\" in [[case.step]] (did you mean \"advance_ms\"?)"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nadvance_ms = -1\n", ":5:14: step.advance_ms = -1 is outside 0.."},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nruns = { paircopi = 1 }\n",
       ":5:21: the project has no macro named 'paircopi' (did you mean 'paircopy'?)"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nrun = \"nosuch\"\n", ":4:1: the project has no macro named 'nosuch'"},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nwrite = [\"XX:1=1\"]\n", ":5:10: the project has no area \"XX\""},
      {"[[case]]\nname = \"a\"\n[[case.step]]\nexpect = { outcome = \"crashes\" }\n",
       ":5:22: a step does not expect an outcome"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n[[case.step]]\nadvance_ms = 5\n",
       ":4:7: a case has either 'run' or steps ([[case.step]]), not both"},
      {"[[case]]\nname = \"a\"\n", ":2:1: case \"a\" needs 'run', the macro to run, or steps ([[case.step]])"},
  };
  int row = 0;
  for (const auto& r : rows) {
    const std::filesystem::path file = scenario("bad_step" + std::to_string(row++), r.text);
    const Outcome o = run(file);
    EXPECT_EQ(o.status, 2) << r.text << o.output;
    EXPECT_NE(o.output.find(file.string() + r.message), std::string::npos) << r.text << "\n" << o.output;
  }
}

}  // namespace
