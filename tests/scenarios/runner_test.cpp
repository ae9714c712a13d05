// `panelsim test` as a user runs it: scenario files against the probe project and the demo.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/reports/xml_text.h"
#include "support/cli_runner.h"

namespace {

using panelsim_test::Outcome;
using panelsim_test::panelsim;

std::filesystem::path fresh_dir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(SCENARIO_TEST_SCRATCH) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A scenario file of `cases` against the probe project, in a fresh folder; returns its path.
std::filesystem::path scenario(const std::string& name, const std::string& cases,
                               const std::string& project = PROBE_PROJECT) {
  const std::filesystem::path dir = fresh_dir(name);
  const std::filesystem::path file = dir / (name + ".scenarios.toml");
  std::ofstream(file) << "project = \"" << project << "\"\n" << cases;
  return file;
}

// Each of `lines`, after `prefix` (a scenario file's path, say), is in `output`; a failure names
// the missing line and shows the whole output.
void expect_lines(const std::string& output, const std::vector<std::string>& lines,
                  const std::string& prefix = "") {
  for (const std::string& line : lines) {
    EXPECT_NE(output.find(prefix + line), std::string::npos) << "missing: " << prefix + line << "\n" << output;
  }
}

Outcome run(const std::filesystem::path& file, const std::string& options = "") {
  return panelsim("test " + file.string() + " --plugin-dir " MACRO_PLUGIN_DIR " --output " +
                  (file.parent_path() / "cases").string() + " " + options);
}

// The panel build's plug-ins drive the panel's misc device with the system's ioctl, which no
// stand-in serves in the panel-like run: the session sees no buzzer request there.
#ifdef MACRO_PANEL_DEVICE_PATHS
#define kBuzzerExpectation "expect = { buzzer = [] }"
#else
#define kBuzzerExpectation "expect = { buzzer = [\"level 50, duration 1000\"] }"
#endif

// Every kind of expectation, each in a case that meets it.
constexpr char kPassingCases[] = R"(
[[case]]
name = "result, registers, requests and debug lines"
run = { macro = "test_scenario_probe", arg = 0 }
[case.expect]
result = 5
registers = ["LW:0=42", { at = "LW:0", values = [0x2A], mask = 0xFF }, { at = "F:0", values = [1.25], tolerance = 0.0001 }]
requests = { SetMem = 1, Debug = 1, GetMem = 0 }
debug = ["test_scenario_probe: probe ready 1 2"]

[[case]]
name = "debug lines by regular expression"
run = { macro = "test_scenario_probe" }
[case.expect]
debug_regex = ["test_scenario_probe: probe [a-z]+ [0-9] 2"]

[[case]]
name = "a crash that the case expects"
run = { macro = "test_scenario_probe", arg = 1 }
expect = { outcome = "crashes" }

[[case]]
name = "a hang that the case expects"
run = { macro = "test_scenario_probe", arg = 2, timeout_ms = 500 }
expect = { outcome = "times out" }

[[case]]
name = "rows of the database"
run = { macro = "test_scenario_probe", arg = 3 }
[case.expect]
sql = [{ query = "SELECT a, b FROM t ORDER BY a", rows = [[1, "one"], [2, "two"]] }]

[[case]]
name = "an allowed failure"
run = { macro = "test_scenario_probe", arg = 4 }
expect = { failures = ["GetMem:4"] }

[[case]]
name = "an injected fault is no failure"
run = { macro = "paircopy" }
[case.given]
fail = ["GetMem:4@1"]
registers = ["LW:704=1,2"]
[case.expect]
registers = ["LW:700=0,0,0,0"]

[[case]]
name = "buzzer requests"
run = { macro = "test_scenario_probe", arg = 5 }
)" kBuzzerExpectation R"(

[[case]]
name = "retentive state and given files"
run = { macro = "paircopy", runs = 2 }
[case.given]
retentive = ["R:3=77"]
files = [{ path = "data/input.txt", text = "hello" }]
registers = [{ at = "LW:704", values = [3, 4] }]
[case.expect]
registers = ["R:3=77", "LW:700=3,4,3,4"]
requests = { GetMem = 4, SetMem = 8 }
)";

TEST(ScenarioRunner, EveryKindOfExpectationPassesWhenMet) {
  const Outcome o = run(scenario("passing", kPassingCases), "-j 3");
  EXPECT_EQ(o.status, 0) << o.output;
  expect_lines(o.output, {"\n9 passed, 0 failed\n"});
  // The given file was in the case's folder, where the macro's relative paths lead.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(SCENARIO_TEST_SCRATCH) /
                                      "passing/cases/009-retentive_state_and_given_files/data/input.txt"));
}

// Each case misses one expectation; every mismatch names its place, the expectation and the
// value found, and the suite goes on past a crash and a hang.
constexpr char kFailingCases[] = R"(
[[case]]
name = "wrong register"
run = { macro = "test_scenario_probe" }
expect = { registers = ["LW:0=41"] }

[[case]]
name = "wrong result and request count"
run = { macro = "test_scenario_probe" }
expect = { result = 4, requests = { SetMem = 2 } }

[[case]]
name = "unexpected crash"
run = { macro = "test_scenario_probe", arg = 1 }

[[case]]
name = "unexpected hang"
run = { macro = "test_scenario_probe", arg = 2, timeout_ms = 300 }

[[case]]
name = "unexpected failure"
run = { macro = "test_scenario_probe", arg = 4 }

[[case]]
name = "a failure that did not happen"
run = { macro = "test_scenario_probe" }
expect = { failures = ["SetMem:4"] }

[[case]]
name = "wrong debug line and rows"
run = { macro = "test_scenario_probe", arg = 3 }
expect = { debug = ["nothing"], sql = [{ query = "SELECT b FROM t", rows = [["one"]] }] }

[[case]]
name = "crash expected, macro returned"
run = { macro = "test_scenario_probe" }
expect = { outcome = "crashes" }

[[case]]
name = "masked and float registers"
run = { macro = "test_scenario_probe" }
expect = { registers = [{ at = "LW:0", values = [0x1FF], mask = 0x0F0 }, { at = "F:0", values = [1.5], tolerance = 0.1 }] }
)";

TEST(ScenarioRunner, FailingCasesNameEachMismatchAndTheSuiteGoesOn) {
  const std::filesystem::path file = scenario("failing", kFailingCases);
  const Outcome o = run(file, "--junit " + (file.parent_path() / "junit.xml").string());
  EXPECT_EQ(o.status, 1) << o.output;
  const std::string f = file.string();
  const std::vector<std::string> expected = {
      ":6:25: LW[0]: expected 41 (0x29), got 42 (0x2a)",
      ":11:21: result: expected 4, got 5",
      ":11:46: requests of SetMem: expected 2, got 1",
      // "the run crashed (SIGSEGV)"; under UBSan, which stops the process at the null store:
      // "the case's process ended (exit status 1) before the case was over"
      ":15:7: outcome: expected the macro returns, got the ",
      ":19:7: outcome: expected the macro returns, got the run stopped at its time limit",
      ":21:1: a failed request: expected no request fails, got \"GetMem\" failed with code 4, first of "
      "test_scenario_probe, run 1, request 1 (variable \"1\" index 999, 2 bytes)",
      ":28:24: failure SetMem:4: expected a request of SetMem failing with code 4, got no request of SetMem failed",
      ":33:20: number of debug lines: expected 1: nothing, got 0: (none)",
      ":33:40: rows of SELECT b FROM t: expected [one], got [one][two]",
      ":38:22: outcome: expected the macro crashes, got the macro returned 5",
      ":43:25: LW[0] under mask 0xf0: expected 240 (0xf0), got 32 (0x20)",
      ":43:74: F[0]: expected 1.5 +- 0.1, got 1.25",
  };
  expect_lines(o.output, expected, f);
  expect_lines(o.output, {"\n0 passed, 9 failed\n"});
}

// The results of -j 4 are those of -j 1, in the file's order (durations aside, and where in its
// loop a stopped macro happened to be).
TEST(ScenarioRunner, ParallelRunsGiveTheSameResults) {
  const std::filesystem::path file = scenario("parallel", std::string(kPassingCases) + kFailingCases);
  // Durations, the case's and a stop report's; the offset of a stopped run's instruction.
  const std::regex varying("[0-9]+\\.[0-9]+ s|\\.so\\+0x[0-9a-f]+");
  const Outcome one = run(file, "-j 1");
  const Outcome four = run(file, "-j 4");
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(four.status, 1);
  EXPECT_EQ(std::regex_replace(one.output, varying, ""), std::regex_replace(four.output, varying, ""));
}

std::string attribute(xmlXPathContextPtr context, const std::string& path) {
  xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context);
  std::string value = "(none)";
  if (found != nullptr && found->nodesetval != nullptr && found->nodesetval->nodeNr > 0) {
    xmlChar* text = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
    value = reinterpret_cast<const char*>(text);
    xmlFree(text);
  }
  xmlXPathFreeObject(found);
  return value;
}

// What CI servers read: testsuites > testsuite (name, tests, failures, errors, time) > testcase
// (classname, name, time) with failure (message) or error, and system-out.
TEST(ScenarioRunner, JunitFileHasTheElementsAndAttributesCiServersRead) {
  const std::filesystem::path file = scenario("junit", std::string(kFailingCases) + R"(
[[case]]
name = "passes & <escapes>"
run = { macro = "test_scenario_probe" }
expect = { result = 5 }

[[case]]
name = "prints Latin-1"
run = { macro = "test_scenario_probe", arg = 6 }
expect = { result = 0 }
)");
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  const Outcome o = run(file, "--junit " + junit.string() + " --filter '*'");
  ASSERT_EQ(o.status, 1) << o.output;
  xmlDocPtr doc = xmlReadFile(junit.c_str(), nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << "the JUnit file does not parse";
  xmlXPathContextPtr x = xmlXPathNewContext(doc);
  xmlXPathObjectPtr suites = xmlXPathEvalExpression(BAD_CAST "/testsuites/testsuite", x);
  ASSERT_EQ(suites->nodesetval ? suites->nodesetval->nodeNr : 0, 1);
  xmlXPathFreeObject(suites);
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/@name"), "junit");
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/@tests"), "11");
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/@failures"), "9");
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/@errors"), "0");
  EXPECT_TRUE(std::regex_match(attribute(x, "/testsuites/testsuite/@time"), std::regex("[0-9]+\\.[0-9]{3}")));
  const std::string failing = "/testsuites/testsuite/testcase[@name='wrong register']";
  EXPECT_EQ(attribute(x, failing + "/@classname"), "junit");
  EXPECT_TRUE(std::regex_match(attribute(x, failing + "/@time"), std::regex("[0-9]+\\.[0-9]{3}")));
  EXPECT_NE(attribute(x, failing + "/failure/@message").find("LW[0]: expected 41 (0x29), got 42 (0x2a)"),
            std::string::npos);
  EXPECT_NE(attribute(x, failing + "/failure").find(":6:25: LW[0]"), std::string::npos);
  EXPECT_NE(attribute(x, failing + "/system-out").find("ran test_scenario_probe 1 time, result 5"),
            std::string::npos);
  const std::string passing = "/testsuites/testsuite/testcase[@name='passes & <escapes>']";
  EXPECT_EQ(attribute(x, passing + "/@classname"), "junit");
  EXPECT_EQ(attribute(x, passing + "/failure"), "(none)");
  // Bytes that are not UTF-8 reach system-out escaped, and the file stays well-formed.
  EXPECT_NE(attribute(x, "/testsuites/testsuite/testcase[@name='prints Latin-1']/system-out")
                .find("caf\\xe9 20\\xb0"),
            std::string::npos);
  xmlXPathFreeContext(x);
  xmlFreeDoc(doc);
}

// A bad scenario file stops the suite before anything runs, with the place of the mistake.
TEST(ScenarioRunner, BadScenarioFilesAreRefusedWithTheirPlace) {
  const std::string long_key(5000, 'k');
  std::string deep_key = "a";
  for (int part = 0; part < 50000; ++part) deep_key += ".a";
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\nexpect = { registrs = [] }\n",
       ":5:23: unknown key \"registrs\" in [case.expect] (did you mean \"registers\"?)"},
      // A key may hold any bytes: the message shows them escaped and cut.
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\", \"m\\u001b[2J\\n\" = 1 }\n",
       ":4:46: unknown key \"m\\x1B[2J\\n\" in run (it takes macro, runs, arg, timeout_ms)"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\nexpect = { \"" + long_key + "\" = 1 }\n",
       ":5:" + std::to_string(17 + long_key.size()) + ": unknown key \"" + long_key.substr(0, 60) +
           "...\" (5000 bytes) in [case.expect] (it takes result, registers,"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"nosuch\" }\n", ":4:7: the project has no macro named 'nosuch'"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { registers = [\"XX:1=2\"] }\n",
       ":5:24: the project has no area \"XX\""},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { registers = [\"LW:1\"] }\n",
       ":5:24: given.registers: \"LW:1\" is not AREA:INDEX=VALUE[,VALUE...]"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { fail = [\"GetMem:0\"] }\n", ":5:19: "},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\nexpect = { requests = { GetMen = 1 } }\n",
       ":5:34: \"GetMen\" is no command"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n",
       ":6:8: another case is named \"a\" already"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { retentive = [\"LW:0=1\"] }\n",
       ":5:24: area 'LW' is not retentive"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\nexpect = { outcome = \"explodes\" }\n",
       ":5:22: outcome = \"explodes\" is not one of"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\nexpect = { outcome = \"crashes\", result = 0 }\n",
       ":5:42: a case whose run crashes has no result to expect"},
      // Tables of cases: every placeholder needs a value in every row, every row key a placeholder.
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { registers = [\"LW:704={first},{second}\"] }\n"
       "[[case.table]]\nfirst = 1\nsecond = 2\n[[case.table]]\nfirst = 1\n",
       ":9:1: row 2 gives no value for {second}, which "},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { registers = [\"LW:704={first}\"] }\n"
       "[[case.table]]\nfrist = 1\n",
       ":6:1: row 1 gives no value for {first}, which "},  // and: (did you mean "frist"?)
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { registers = [\"LW:704={first}\"] }\n"
       "table = [{ first = 1, firsts = 2 }]\n",
       ":6:32: row 1: \"firsts\" fills no {placeholder} of the case (did you mean \"first\"?)"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { registers = [\"LW:704={first}\"] }\n"
       "table = [{ first = [1, 2] }]\n",
       ":6:20: row 1: a row's values are strings, numbers or true/false"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ntabel = [{ first = 1 }]\n",
       ":5:9: unknown key \"tabel\" in [[case]] (did you mean \"table\"?)"},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ntable = []\n", ":5:9: a case's table needs at least one row"},
      // A mistake that only the row's value makes names the row.
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\", runs = \"{n}\" }\ntable = [{ n = 1 }, { n = 0 }]\n",
       ":4:36: run.runs = 0 is outside 1..1000000 (row 2 at "},
      {"[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\ngiven = { registers = [\"{area}:0=1\"] }\n"
       "table = [{ area = \"LW\" }, { area = \"XX\" }]\n",
       ":5:24: the project has no area \"XX\" (row 2 at "},
      {"[[case]\n", ":2:8: "},
      // Refused before the parser sees them: it would recurse once a part and overflow its stack.
      {"[[case]]\nname = \"a\"\n" + deep_key + " = 1\n", ":4:1: a dotted key or table header of more than 64 parts"},
      {"# " + std::string(size_t{16} << 20, '#') + "\n",
       ": the scenario file holds more than 16777216 bytes, the most it may hold"},
  };
  int row = 0;
  for (const Row& r : rows) {
    const std::filesystem::path file = scenario("bad" + std::to_string(row++), r.text);
    const Outcome o = run(file);
    const std::string text = r.text.substr(0, 200);
    EXPECT_EQ(o.status, 2) << text << o.output;
    SCOPED_TRACE(text);
    expect_lines(o.output, {file.string() + r.message});
    EXPECT_EQ(o.output.find('\x1b'), std::string::npos) << o.output;
    EXPECT_LT(o.output.size(), 1000u) << text;
  }
  const Outcome none = run(scenario("nomatch", kPassingCases), "--filter 'no such*'");
  EXPECT_EQ(none.status, 2);
  expect_lines(none.output, {"matches \"no such*\""});
}

// A golden frame that no longer matches leaves the actual frame and a difference image;
// --update-golden rewrites it and says so.
TEST(ScenarioRunner, GoldenFramesAreComparedAndRewritten) {
  const std::string cases = R"(
[[case]]
name = "pathview's path"
run = { macro = "pathview" }
expect = { frame = { golden = "golden/path.png" } }
)";
  const std::filesystem::path file = scenario("golden", cases, DEMO_PROJECT);
  const std::filesystem::path golden = file.parent_path() / "golden/path.png";
  const Outcome written = run(file, "--update-golden");
  EXPECT_EQ(written.status, 0) << written.output;
  expect_lines(written.output, {"golden frame rewritten: " + golden.string()});
  EXPECT_EQ(run(file).status, 0);

  std::ofstream(file, std::ios::app) << "given = { registers = [\"LW:256=60\"] }\n";
  const Outcome moved = run(file);
  EXPECT_EQ(moved.status, 1) << moved.output;
  EXPECT_TRUE(std::regex_search(moved.output, std::regex(":6:20: frame: expected at most 0 pixels beyond tolerance 0 of "
                                                          "path.png, got [0-9]+ pixels differ, the first at")))
      << moved.output;
  const std::filesystem::path folder = file.parent_path() / "cases/001-pathview_s_path";
  EXPECT_TRUE(std::filesystem::exists(folder / "path.actual.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "path.diff.png"));
  // The case ran in its process's working folder; the report names where the files are now.
  expect_lines(moved.output, {"written: " + (folder / "path.actual.png").string()});
}

}  // namespace

namespace {

// A peer whose script waits for bytes that never come fails the case at the step, with what it
// received instead, in the step's notation: hex for a hex step, text for a text step.
TEST(ScenarioRunner, APeerStepThatNeverPlaysOutFailsTheCase) {
  const std::string cases = R"(
[[case]]
name = "the partners wait for other requests"
run = { macro = "commlink", timeout_ms = 5000 }
given = { registers = ["LW:0=15023"] }
peer = [{ kind = "serial", port = 1, script = [{ when_hex = "11 04", send_hex = "00" }] },
        { kind = "tcp-listen", port = 15023, script = [{ when = "HELLO\n", send = "HI\n" }] }]
expect = { failures = ["RecvSocket:kSocketTimeout", "Inport:kPortTimeout"], can_sent = ["601#00", "281#0000"] }
)";
  const Outcome o = run(scenario("peer", cases, COMMS_PROJECT));
  EXPECT_EQ(o.status, 1) << o.output;
  expect_lines(o.output, {":7:48: peer: expected the script plays out, got the peer still waited for "
                          "when_hex = \"11 04\"; it received \"11 03 00 00 00 01 86 9A\"",
                          ":8:56: peer: expected the script plays out, got the peer still waited for "
                          "\"HELLO\\n\"; it received \"PING\\n\""});
}

// How a byte peer's answer goes out (delay_ms, garbage_hex, split_at, gap_ms) and how often it
// answers (answers): each key's mistakes, refused at the key's place.
TEST(ScenarioRunner, BadPeerTimingIsRefusedWithItsPlace) {
  struct Row {
    std::string peer;
    std::string message;
  } rows[] = {
      {"script = [{ send = \"abc\", delay_ms = -1 }]", ":5:75: delay_ms = -1 is outside 0..600000"},
      {"script = [{ send = \"abc\", delay_ms = \"1\" }]", ":5:75: delay_ms must be an integer"},
      {"script = [{ send = \"abc\", garbage_hex = \"f\" }]", ":5:78: garbage_hex = \"f\": odd number of hex digits"},
      {"script = [{ when_hex = \"01 0?\", send = \"abc\" }]",
       ":5:61: when_hex = \"01 0?\": the byte at character 4 mixes a hex digit with '?'"},
      {"script = [{ send = \"abc\", garbage_hex = \"\" }]", ":5:78: garbage_hex is empty"},
      {"script = [{ send = \"abc\", split_at = [] }]", ":5:75: split_at is empty"},
      {"script = [{ send = \"abc\", split_at = [3] }]",
       ":5:76: split_at = 3 does not fall inside the answer of 3 bytes (1 to 2)"},
      {"script = [{ send = \"abc\", split_at = [0] }]",
       ":5:76: split_at = 0 does not fall inside the answer of 3 bytes (1 to 2)"},
      {"script = [{ split_at = [1] }]", ":5:62: split_at = 1 does not fall inside the answer of 0 bytes (1 to 0)"},
      {"script = [{ send = \"abcd\", split_at = [2, 1] }]", ":5:80: split_at = 1 comes after 2: the offsets go up"},
      {"script = [{ send = \"abcd\", split_at = [2, 2] }]", ":5:80: split_at = 2 comes after 2: the offsets go up"},
      {"script = [{ send = \"abcd\", split_at = [\"2\"] }]", ":5:77: split_at holds byte offsets into the answer, integers"},
      {"script = [{ send = \"abc\", gap_ms = 5 }]",
       ":5:73: gap_ms is the time between the pieces of 'split_at', and the step has none"},
      {"script = [{ send = \"abc\", split_at = [1], gap_ms = 600001 }]", ":5:89: gap_ms = 600001 is outside 0..600000"},
      {"answers = 0, script = [{ when = \"a\", send = \"b\" }]", ":5:48: answers = 0 is outside 1..1000000"},
      {"answers = 1", ":5:48: a peer with 'answers' needs a script to answer with"},
      {"answers = 2, script = [{ when = \"a\", send = \"b\" }, { send = \"c\" }]",
       ":5:48: a peer with 'answers' plays its script again and again, so each step must wait for 'when' or "
       "'when_hex'; the step at "},
      {"script = [{ send = \"abc\", pause_ms = 5 }]", ":5:75: unknown key \"pause_ms\" in a script step"},
      // Changes of the script over the case's time.
      {"changes = [{ at_ms = 5 }]", ":5:49: a change of a byte peer needs 'script', what the peer plays from then on"},
      {"changes = [{ script = [] }]", ":5:49: a change of a byte peer happens at a session time: it needs 'at_ms'"},
      {"changes = [{ written = \"a\", after_ms = 5, script = [] }]", ":5:61: a byte peer reacts to what it receives with its script's 'when' and 'delay_ms'; its changes happen at a session time, 'at_ms'"},
      {"changes = [{ at_ms = 9, script = [] }, { at_ms = 5, script = [] }]", ":5:77: the changes come in the order of their times (at_ms)"},
      {"changes = [{ at_ms = 5, script = [] }]", ":5:49: a peer's changes happen over the case's time: they need a case of steps ([[case.step]]), not 'run'"},
  };
  int row = 0;
  for (const Row& r : rows) {
    const std::string text = "[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n"
                             "peer = [{ kind = \"serial\", port = 1, " + r.peer + " }]\n";
    const std::filesystem::path file = scenario("badpeer" + std::to_string(row++), text);
    const Outcome o = run(file);
    EXPECT_EQ(o.status, 2) << r.peer << "\n" << o.output;
    SCOPED_TRACE(r.peer);
    expect_lines(o.output, {file.string() + r.message});
  }
}

// A serial peer whose bytes the macro does not take (the terminal's buffer fills) is held only
// until the runs end: the case fails at the peer's step, not as a run that did not end. The
// macro's socket goes to port 1, where nothing listens: 15023 is the listening peer's of the test
// above, which may run at the same time.
TEST(ScenarioRunner, APeerThatCannotSendItsBytesDoesNotHoldTheCase) {
  const std::string cases = R"(
[[case]]
name = "the peer sends more than the macro reads"
run = { macro = "commlink", timeout_ms = 1000 }
given = { registers = ["LW:0=1"] }
peer = [{ kind = "serial", port = 1, script = [{ send = ")" + std::string(size_t{1} << 20, 'x') + R"(" }] }]
)";
  const Outcome o = run(scenario("fullpeer", cases, COMMS_PROJECT));
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(std::regex_search(o.output, std::regex(R"(:7:48: peer: expected the script plays out, got the peer could not send )"
                                                     R"("x+\.\.\." \(1048576 bytes\): the macro did not take them; )"
                                                     R"([0-9]+ of 1048576 bytes were sent when the runs ended)")))
      << o.output;
  EXPECT_EQ(o.output.find("still running"), std::string::npos) << o.output;
}

}  // namespace

// Macros that misbehave towards the process they run in: what they fork, what they print, what
// they leave open, and a runner that is stopped or killed, checked against the process table.
namespace {

constexpr char kMarkVariable[] = "PANELSIM_TEST_MARK";

// The processes (not zombies) whose environment holds the mark that the test gave its panelsim.
std::vector<int> marked_processes(const std::string& mark) {
  const std::string wanted = std::string(kMarkVariable) + "=" + mark;
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable == wanted) found.push_back(std::stoi(name));
    }
  }
  return found;
}

// panelsim started as a user starts it, with a mark in its environment; its output is read
// through a pipe, waiting on the pipe, not by sleeping.
class Runner {
 public:
  Runner(const std::string& arguments, const std::string& mark) {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string command = "exec " PANELSIM_COMMAND " " + arguments + " 2>&1";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::setenv(kMarkVariable, mark.c_str(), 1);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Runner() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0 && status_ == -2) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads until `text` has been printed, the output ended or `seconds` passed.
  bool wait_for(const std::string& text, double seconds) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    while (output_.find(text) == std::string::npos) {
      if (!read_some(until)) return false;
    }
    return true;
  }
  // Reads to the end and waits for the process; kills it past `seconds`. The exit status, or
  // -1 when it did not exit by itself.
  int finish(double seconds) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    while (read_some(until)) {
    }
    if (std::chrono::steady_clock::now() >= until) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  bool read_some(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -2;
  std::string output_;
};

std::string test_arguments(const std::filesystem::path& file, const std::string& options = "") {
  return "test " + file.string() + " --plugin-dir " MACRO_PLUGIN_DIR " --output " +
         (file.parent_path() / "cases").string() + " " + options;
}

std::string unique_mark(const std::string& test) { return test + "-" + std::to_string(::getpid()); }

// A process that a macro forks holds the case's pipes; the runner notices the end of the case's
// process by waiting for it, and ends what it forked with it.
TEST(ScenarioRunnerProcesses, AForkedProcessNeitherHoldsTheSuiteNorOutlivesIt) {
  const std::filesystem::path file = scenario("forks", R"(
[[case]]
name = "forks, then its process is killed"
run = { macro = "test_scenario_unruly", arg = 0, timeout_ms = 30000 }
expect = { outcome = "crashes" }

[[case]]
name = "forks and returns"
run = { macro = "test_scenario_unruly", arg = 1, timeout_ms = 30000 }
expect = { result = 0 }

[[case]]
name = "the next case runs as usual"
run = { macro = "test_scenario_unruly", arg = 3 }
expect = { result = 0 }
)", UNRULY_PROJECT);
  const std::string mark = unique_mark("forks");
  Runner runner(test_arguments(file, "--junit " + (file.parent_path() / "junit.xml").string()), mark);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.finish(20), 0) << runner.output();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 10.0);
  expect_lines(runner.output(), {"\n3 passed, 0 failed\n"});
  EXPECT_EQ(runner.output().find("still running"), std::string::npos) << runner.output();
  EXPECT_EQ(marked_processes(mark), std::vector<int>{});
  // The process that forked and returned takes no more cases: what it forked is gone with it.
  std::ifstream junit(file.parent_path() / "junit.xml");
  const std::string xml((std::istreambuf_iterator<char>(junit)), std::istreambuf_iterator<char>());
  expect_lines(xml, {"takes no more cases: it has child processes"});
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// AddressSanitizer keeps freed memory out of use in a quarantine of up to 256 MB, which a process
// that allocates and frees as it goes (the runner reading a case's output) fills: the children
// get a small one, so that their resident memory shows what they keep.
class SmallQuarantine {
 public:
  SmallQuarantine() {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (options != nullptr) before_ = options;
    had_ = options != nullptr;
    ::setenv("ASAN_OPTIONS", (before_ + (before_.empty() ? "" : ":") + "quarantine_size_mb=8").c_str(), 1);
  }
  ~SmallQuarantine() {
    if (had_) {
      ::setenv("ASAN_OPTIONS", before_.c_str(), 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
  }
  SmallQuarantine(const SmallQuarantine&) = delete;
  SmallQuarantine& operator=(const SmallQuarantine&) = delete;

 private:
  std::string before_;
  bool had_ = false;
};

// A macro that prints until it is stopped: the runner keeps a bounded head and tail of it, the
// case's folder the rest, and the JUnit file an excerpt that says what was cut and where it is.
TEST(ScenarioRunnerProcesses, EndlessOutputIsCutAndKeptInTheCaseFolder) {
  const std::filesystem::path file = scenario("endless", R"(
[[case]]
name = "prints until stopped"
run = { macro = "test_scenario_unruly", arg = 2, timeout_ms = 1000 }
expect = { outcome = "times out" }
)", UNRULY_PROJECT);
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  const SmallQuarantine small_quarantine;
  const Outcome o = run(file, "--junit " + junit.string());
  EXPECT_EQ(o.status, 0) << o.output.substr(0, 2000);
  EXPECT_LT(o.output.size(), 4096u);
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "kB at the peak of a child";
  const std::filesystem::path kept = file.parent_path() / "cases/001-prints_until_stopped/output.txt";
  ASSERT_TRUE(std::filesystem::exists(kept));
  EXPECT_GT(std::filesystem::file_size(kept), 1u << 20);
  EXPECT_LE(std::filesystem::file_size(kept), 64u << 20);
  EXPECT_LT(std::filesystem::file_size(junit), 256u * 1024);
  xmlDocPtr doc = xmlReadFile(junit.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  ASSERT_NE(doc, nullptr);
  xmlXPathContextPtr x = xmlXPathNewContext(doc);
  const std::string out = attribute(x, "/testsuites/testsuite/testcase/system-out");
  EXPECT_TRUE(std::regex_search(out, std::regex("\n\xe2\x80\xa6 [0-9]+ bytes cut, the first part of the output in " +
                                                kept.string() + "\n")))
      << out.substr(0, 300);
  expect_lines(out, {"abcdefghijklmnopqrstuvwxyz"});
  xmlXPathFreeContext(x);
  xmlFreeDoc(doc);
}

// A macro that writes 30 MB of debug lines: the case's process passes the session's console on
// to the runner as it is written, so that its memory stays small whatever the macro writes, and
// the lines end in output.txt like the rest of the process's output. (Under qemu-arm, at a tenth
// of the speed, 10 MB.)
TEST(ScenarioRunnerProcesses, EndlessDebugLinesKeepTheCaseProcessSmall) {
#if defined(__arm__)
  constexpr int kMegabytes = 10;
#else
  constexpr int kMegabytes = 30;
#endif
  const std::filesystem::path file = scenario("endless_debug", R"(
[[case]]
name = "debugs megabytes"
run = { macro = "test_scenario_unruly", arg = 7 }
given = { registers = ["LW:0=)" + std::to_string(kMegabytes) + R"("] }
expect = { result = 0 }
)", UNRULY_PROJECT);
  const SmallQuarantine small_quarantine;
  const Outcome o = run(file);
  EXPECT_EQ(o.status, 0) << o.output.substr(0, 2000);
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  // A case's process that kept its console held the 30 MB, and more while its buffer grew.
  EXPECT_LT(usage.ru_maxrss, (kSanitized ? 144L : 48L) * 1024) << "kB at the peak of a child";
  const std::filesystem::path kept = file.parent_path() / "cases/001-debugs_megabytes/output.txt";
  ASSERT_TRUE(std::filesystem::exists(kept));
  EXPECT_GT(std::filesystem::file_size(kept), kMegabytes * 1000u * 1000u);
  std::ifstream in(kept);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  expect_lines(head, {"\ndebug test_scenario_unruly: abcdefghijklmnopqrstuvwxyzabcdef"});
}

// A macro that leaves descriptors open each run passes, and so do the cases after it in the same
// worker: the worker that grew retires before the descriptors run out.
TEST(ScenarioRunnerProcesses, LeakedDescriptorsDoNotReachOtherCases) {
  std::string cases;
  for (int i = 1; i <= 12; ++i) {
    cases += "[[case]]\nname = \"leaves 50 descriptors open, " + std::to_string(i) +
             "\"\nrun = { macro = \"test_scenario_unruly\", arg = 3 }\nexpect = { result = 0 }\n";
  }
  const std::filesystem::path file = scenario("leaks", cases, UNRULY_PROJECT);
  rlimit before{};
  ::getrlimit(RLIMIT_NOFILE, &before);
  rlimit low = before;
  low.rlim_cur = 160;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const Outcome o = run(file, "-j 1");
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(o.status, 0) << o.output;
  expect_lines(o.output, {"\n12 passed, 0 failed\n"});
}

// The macro returned; what hangs after its runs (here a regular expression that backtracks
// without end) is an error of the checks, with its own bound, whatever outcome the case expects.
TEST(ScenarioRunnerProcesses, AHangAfterTheRunsIsAnErrorOfTheChecksNotATimeout) {
  const std::filesystem::path file = scenario("checkhang", R"(
[[case]]
name = "expects the macro to return"
run = { macro = "test_scenario_unruly", arg = 5, timeout_ms = 200 }
expect = { debug_regex = ["test_scenario_unruly: (a|aa)*b.*"] }

[[case]]
name = "expects a timeout"
run = { macro = "test_scenario_unruly", arg = 5, timeout_ms = 200 }
expect = { outcome = "times out", debug_regex = ["test_scenario_unruly: (a|aa)*b.*"] }
)", UNRULY_PROJECT);
  const Outcome o = run(file, "-j 2");
  EXPECT_EQ(o.status, 1) << o.output;
  expect_lines(o.output,
               {":5:7: the case's runs ended, but its process was still checking its expectations 5000 ms later",
                ":10:7: the case's runs ended, but its process was still checking its expectations 5000 ms later"},
               file.string());
  expect_lines(o.output, {"\n0 passed, 2 failed\n"});
  EXPECT_EQ(o.output.find("still running"), std::string::npos) << o.output;
}

int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

void on_alarm(int) {}

// Whether the processes `pids`, which need not be this process's children, all end within
// `seconds`.
bool all_end_within(const std::vector<int>& pids, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (const int pid : pids) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;  // already gone
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ended{fd, POLLIN, 0};
    const bool gone = ::poll(&ended, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) == 1;
    ::close(fd);
    if (!gone) return false;
  }
  return true;
}

// SIGINT, SIGTERM or SIGKILL of the runner while cases run, one of them spinning with every
// signal blocked and one beside a peer that holds a loopback port: no process of the suite is
// left; a stop by SIGINT or SIGTERM ends within a second with the summary, the JUnit file of what
// ran and 128 + the signal.
TEST(ScenarioRunnerProcesses, AStoppedOrKilledRunnerLeavesNoProcess) {
  const std::string port = std::to_string(free_loopback_port());
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string cases = R"(
[[case]]
name = "quick"
run = { macro = "test_scenario_unruly", arg = 3 }

[[case]]
name = "forks, then spins with every signal blocked"
run = { macro = "test_scenario_unruly", arg = 6, timeout_ms = 60000 }
given = { registers = ["LW:0=)" + std::to_string(ntohs(address.sin_port)) + R"("] }

[[case]]
name = "spins beside a peer"
run = { macro = "test_scenario_unruly", arg = 4, timeout_ms = 60000 }
peer = [{ kind = "tcp-listen", port = )" + port + R"(, script = [] }]

[[case]]
name = "waits for the peer's case"
run = { macro = "test_scenario_unruly", arg = 3 }
peer = [{ kind = "tcp-listen", port = )" + port + R"(, script = [] }]
)";
  for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(::strsignal(signal));
    const std::filesystem::path file = scenario("stop" + std::to_string(signal), cases, UNRULY_PROJECT);
    const std::filesystem::path junit = file.parent_path() / "junit.xml";
    const std::string mark = unique_mark("stop" + std::to_string(signal));
    // Killed outright, the runner leaves its children to this process, which waits for them;
    // qemu-user does not pass the request on, and there they go to init and are watched by pidfd.
    const bool reaper = signal == SIGKILL && ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    Runner runner(test_arguments(file, "-j 3 --junit " + junit.string()), mark);
    ASSERT_TRUE(runner.wait_for("PASS  quick", 20)) << runner.output();
    // The runner, its guardian, the children of both spinning cases and what one of them forked,
    // which shows itself by connecting.
    pollfd forked{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&forked, 1, 20000), 1) << runner.output();
    const int connection = ::accept(listener, nullptr, nullptr);
    EXPECT_GE(marked_processes(mark).size(), 5u);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(runner.pid(), signal);
    const int status = runner.finish(10);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    if (signal == SIGKILL && !reaper) {
      EXPECT_TRUE(all_end_within(marked_processes(mark), 10)) << "a child of the killed runner was still running 10 s later";
    } else if (signal == SIGKILL) {
      struct sigaction action {};
      action.sa_handler = on_alarm;
      ::sigaction(SIGALRM, &action, nullptr);  // no SA_RESTART: the wait below ends with EINTR
      ::alarm(10);
      while (::waitpid(-1, nullptr, 0) > 0) {
      }
      EXPECT_EQ(errno, ECHILD) << "a child of the killed runner was still running 10 s later";
      ::alarm(0);
      ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    } else {
      EXPECT_EQ(status, 128 + signal) << runner.output();
      EXPECT_LT(seconds, 1.0);
      expect_lines(runner.output(), {"\n1 passed, 2 failed\n",
                                     std::string("\nstopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                     ": 2 cases interrupted, 1 not run\n",
                                     "ERROR forks, then spins with every signal blocked"});
      xmlDocPtr doc = xmlReadFile(junit.c_str(), nullptr, XML_PARSE_NONET);
      ASSERT_NE(doc, nullptr);
      xmlXPathContextPtr x = xmlXPathNewContext(doc);
      EXPECT_EQ(attribute(x, "/testsuites/testsuite/@tests"), "3");
      EXPECT_NE(attribute(x, "/testsuites/testsuite/testcase[@name='spins beside a peer']/error/@message")
                    .find("interrupted"),
                std::string::npos);
      xmlXPathFreeContext(x);
      xmlFreeDoc(doc);
    }
    EXPECT_EQ(marked_processes(mark), std::vector<int>{});
    ::close(connection);
  }
  ::close(listener);
}

}  // namespace

namespace {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool parses_as_xml(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "text.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFreeDoc(doc);
  return doc != nullptr;
}

// What of a text may reach XML 1.0 as it is: well-formed UTF-8 (text/utf8.h) of characters that
// XML allows; every other byte shows as \xNN, and the result parses.
TEST(XmlText, KeepsWhatXmlCarriesAndEscapesEveryOtherByte) {
  struct Row {
    std::string in;
    std::string out;
  } rows[] = {
      {"plain text", "plain text"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
      {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
      {"\xc2\x85 \x7f \xef\xbf\xbd \xf4\x8f\xbf\xbf", "\xc2\x85 \x7f \xef\xbf\xbd \xf4\x8f\xbf\xbf"},  // allowed
      {"temp 25\xb0\xb1 2", "temp 25\\xb0\\xb1 2"},  // Latin-1: each byte that is no character
      {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},              // overlong, surrogate
      {"\xe2\x82x \xf0\x9f\x99", "\\xe2\\x82x \\xf0\\x9f\\x99"},             // cut short
      {"\xef\xbf\xbe \xef\xbf\xbf", "\\xef\\xbf\\xbe \\xef\\xbf\\xbf"},     // U+FFFE, U+FFFF: whole
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
  };
  for (const Row& r : rows) {
    const std::string out = panelsim::scenario::xml_text(r.in);
    EXPECT_EQ(out, r.out) << r.out;
    EXPECT_TRUE(parses_as_xml("<a b=\"" + out + "\">" + out + "</a>")) << r.out;
  }
}

// Whatever the cases print and whatever the suite is called, the JUnit file is well-formed and
// shows the bytes it could not carry.
TEST(ScenarioRunner, JunitFileIsWellFormedWhateverTheBytes) {
  const std::filesystem::path file = scenario("junit\xb0\xb1", R"(
[[case]]
name = "prints bytes XML cannot carry"
run = { macro = "test_scenario_probe", arg = 7 }
)");
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  const Outcome o = run(file, "--junit " + junit.string());
  ASSERT_EQ(o.status, 0) << o.output;
  xmlDocPtr doc = xmlReadFile(junit.c_str(), nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << "the JUnit file does not parse:\n" << read_text(junit);
  xmlXPathContextPtr x = xmlXPathNewContext(doc);
  EXPECT_EQ(attribute(x, "/testsuites/@name"), "junit\\xb0\\xb1");
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/@name"), "junit\\xb0\\xb1");
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/testcase/@classname"), "junit\\xb0\\xb1");
  EXPECT_NE(attribute(x, "/testsuites/testsuite/testcase/system-out")
                .find("temp 25\\xb0\\xb1 2 \\xef\\xbf\\xbe \\xef\\xbf\\xbf \\xed\\xa0\\x80 \\xc0\\xaf \\x1B[31m \\xe2\\x82"),
            std::string::npos)
      << read_text(junit);
  xmlXPathFreeContext(x);
  xmlFreeDoc(doc);
}

// A JUnit file that cannot be written is an error of the run (status 2) with the reason, and a
// write that fails half-way leaves the file that was there.
TEST(ScenarioRunner, AJunitFileThatCannotBeWrittenIsAnError) {
  const std::string one_case = "[[case]]\nname = \"a\"\nrun = { macro = \"test_scenario_probe\" }\n";
  const Outcome full = run(scenario("junitfull", one_case), "--junit /dev/full");
  EXPECT_EQ(full.status, 2) << full.output;
  expect_lines(full.output, {"panelsim test: cannot write the JUnit file /dev/full: No space left on device"});

  const std::filesystem::path nowhere = scenario("junitnowhere", one_case);
  const Outcome missing = run(nowhere, "--junit " + (nowhere.parent_path() / "no/such/dir/junit.xml").string());
  EXPECT_EQ(missing.status, 2) << missing.output;
  expect_lines(missing.output, {"cannot write the JUnit file " + (nowhere.parent_path() / "no/such/dir/junit.xml").string() + ": "});

  // A disk that fills up half-way: a file size limit below the file's size (the signal that the
  // limit raises ignored, as a full disk raises none), on a case whose long name the file holds.
  const std::filesystem::path file =
      scenario("junitlimit", "[[case]]\nname = \"" + std::string(200000, 'n') + "\"\nrun = { macro = \"test_scenario_probe\" }\n");
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  std::ofstream(junit) << "<testsuites/>\n";
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = 100000;
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const Outcome limited = run(file, "--junit " + junit.string());
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(limited.status, 2) << limited.output.substr(limited.output.size() - std::min<size_t>(limited.output.size(), 500));
  expect_lines(limited.output, {"cannot write the JUnit file " + junit.string() + ": File too large"});
  EXPECT_EQ(read_text(junit), "<testsuites/>\n");
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u) << "a temporary file was left beside the JUnit file";

  // Without the limit the same file is written, and replaces the old one.
  const Outcome written = run(file, "--junit " + junit.string());
  EXPECT_EQ(written.status, 0);
  EXPECT_GT(read_text(junit).size(), 200000u);
}

// A name from the scenario file is shown with its control characters escaped: it cannot fake a
// line of the console or colour it.
TEST(ScenarioRunner, CaseNamesCannotFakeConsoleLines) {
  const Outcome o = run(scenario("names", R"toml(
[[case]]
name = "red\u001b[31m\r\nPASS  forged (0.001 s)"
run = { macro = "test_scenario_probe" }
expect = { result = 4 }
)toml"));
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("FAIL  red\\x1B[31m\\r\\nPASS  forged (0.001 s) ("), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find('\x1b'), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find('\r'), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("\nPASS"), std::string::npos) << o.output;
}

// A crash or stop that the case expects shows as one line on the console; the JUnit output of a
// case whose run did not return says how it ended (not "result 0"), with the report once.
TEST(ScenarioRunner, ExpectedCrashesAndStopsAreReportedOnce) {
  const std::filesystem::path file = scenario("ended", R"(
[[case]]
name = "a crash that the case expects"
run = { macro = "test_scenario_probe", arg = 1 }
expect = { outcome = "crashes" }

[[case]]
name = "a hang that the case expects"
run = { macro = "test_scenario_probe", arg = 2, timeout_ms = 300 }
expect = { outcome = "times out" }

[[case]]
name = "an unexpected hang"
run = { macro = "test_scenario_probe", arg = 2, timeout_ms = 300 }
)");
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  const Outcome o = run(file, "--junit " + junit.string());
  EXPECT_EQ(o.status, 1) << o.output;
  // Under UBSan the process ends at the null store, before the session's report: no line then.
  const std::regex crash("PASS  a crash that the case expects \\([0-9.]+ s\\)\n"
                         "(  panelsim: test_scenario_probe crashed: SIGSEGV [^\n]*\n)?"
                         "PASS  a hang that the case expects \\([0-9.]+ s\\)\n"
                         "  panelsim: stopped test_scenario_probe after [^\n]*\n"
                         "FAIL  an unexpected hang \\([0-9.]+ s\\)\n"
                         "  [^\n]*:15:7: outcome: expected the macro returns, got the run stopped at its time limit\n"
                         "  panelsim: stopped test_scenario_probe after [^\n]*\n"
                         // Where the spinning macro was when the timer stopped it.
                         "    where: test_scenario_probe\\.so\\+0x[0-9a-f]+ (in|near) _macro_sub[^\n]*\n"
                         "    macros running: [^\n]*\n");
  EXPECT_TRUE(std::regex_search(o.output, crash)) << o.output;

  xmlDocPtr doc = xmlReadFile(junit.c_str(), nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  xmlXPathContextPtr x = xmlXPathNewContext(doc);
  const std::string crashed = attribute(x, "/testsuites/testsuite/testcase[1]/system-out");
  EXPECT_EQ(crashed.find("result 0"), std::string::npos) << crashed;
  EXPECT_LE(occurrences(crashed, "crashed: SIGSEGV"), 1u) << crashed;
  if (crashed.find("ran test_scenario_probe") != std::string::npos) {
    expect_lines(crashed, {"ran test_scenario_probe 1 time, the run crashed (SIGSEGV)\n"});
  }
  for (const char* path : {"/testsuites/testsuite/testcase[2]/system-out", "/testsuites/testsuite/testcase[3]/system-out"}) {
    const std::string stopped = attribute(x, path);
    expect_lines(stopped, {"ran test_scenario_probe 1 time, the run stopped at its time limit\n"});
    EXPECT_EQ(occurrences(stopped, "panelsim: stopped test_scenario_probe after"), 1u) << stopped;
    EXPECT_EQ(occurrences(stopped, "macros running:"), 1u) << stopped;
  }
  xmlXPathFreeContext(x);
  xmlFreeDoc(doc);
}

// A case's runs take their time limit by one rule with `panelsim run`: the project's [run]
// timeout, unless the case sets run.timeout_ms; the stop message names the setting that set it.
TEST(ScenarioRunner, TheProjectsTimeoutLimitsACaseUnlessTheCaseSetsItsOwn) {
  const std::filesystem::path dir = fresh_dir("project_timeout_project");
  std::ifstream probe(PROBE_PROJECT);
  std::ofstream(dir / "limited.toml") << probe.rdbuf() << "\n[run]\ntimeout = 0.5\n";
  const std::filesystem::path file = scenario("project_timeout", R"(
[[case]]
name = "the project's limit"
run = { macro = "test_scenario_probe", arg = 2 }
expect = { outcome = "times out" }

[[case]]
name = "the case's own limit"
run = { macro = "test_scenario_probe", arg = 2, timeout_ms = 300 }
expect = { outcome = "times out" }
)", (dir / "limited.toml").string());
  const auto started = std::chrono::steady_clock::now();
  const Outcome o = run(file, "-j 1");
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(o.status, 0) << o.output;
  expect_lines(o.output, {"the run's time limit of 0.5 s passed ([run] timeout = 0.5 in limited.toml)"});
  EXPECT_TRUE(std::regex_search(o.output, std::regex(
      R"(the run's time limit of 0\.3 s passed \(run\.timeout_ms = 300 at [^\n]*project_timeout\.scenarios\.toml:10:62\))")))
      << o.output;
  // Not the default of 10 s: both cases, start-up included, well within it.
  EXPECT_LT(took, 8.0) << o.output;
}

// A case written once and run over a table of values: each row is a case of its own, with its
// own name, line and JUnit testcase; a row's mismatch names the expectation and the row. Numbers
// fill strings in decimal, and a string that is one placeholder takes the row's value as it is.
TEST(ScenarioRunner, EachRowOfACasesTableIsACaseOfItsOwn) {
  const std::filesystem::path file = scenario("table", R"(
[[case]]
name = "paircopy copies the pair"
run = { macro = "paircopy" }
given = { registers = ["LW:704={first},{second}"] }
expect = { registers = ["LW:700={first},{second},{first},{second}"], requests = { GetMem = "{reads}" } }
[[case.table]]
first = 1
second = 2
reads = 2
[[case.table]]
first = 0x1234
second = 48879
reads = 3
[[case.table]]
first = 7
second = 9
reads = 2
)");
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  const Outcome o = run(file, "--junit " + junit.string() + " -j 2");
  EXPECT_EQ(o.status, 1) << o.output;
  const std::regex lines("(^|\n)PASS  paircopy copies the pair \\[row 1\\] \\([0-9.]+ s\\)\n"
                         "FAIL  paircopy copies the pair \\[row 2\\] \\([0-9.]+ s\\)\n"
                         "  [^\n]*:7:92: requests of GetMem: expected 3, got 2 \\(row 2 at [^\n]*:12:1\\)\n"
                         "PASS  paircopy copies the pair \\[row 3\\] \\([0-9.]+ s\\)\n"
                         "2 passed, 1 failed\n");
  EXPECT_TRUE(std::regex_search(o.output, lines)) << o.output;
  expect_lines(o.output, {file.string() + ":7:92: requests of GetMem: expected 3, got 2 (row 2 at " + file.string() +
                          ":12:1)"});

  xmlDocPtr doc = xmlReadFile(junit.c_str(), nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  xmlXPathContextPtr x = xmlXPathNewContext(doc);
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/testcase[3]/@name"), "paircopy copies the pair [row 3]");
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/testcase[4]/@name"), "(none)");
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/@tests"), "3");
  EXPECT_EQ(attribute(x, "/testsuites/testsuite/@failures"), "1");
  const char* rows[][2] = {{"1", "8"}, {"2", "12"}, {"3", "16"}};
  for (const auto& [row, line] : rows) {
    const std::string testcase = std::string("/testsuites/testsuite/testcase[@name='paircopy copies the pair [row ") + row + "]']";
    EXPECT_EQ(attribute(x, testcase + "/@line"), line) << row;  // the row's line
  }
  EXPECT_NE(attribute(x, "/testsuites/testsuite/testcase[2]/failure/@message").find("(row 2 at "), std::string::npos);
  xmlXPathFreeContext(x);
  xmlFreeDoc(doc);
}

// A case that expects its run to crash or time out checks what the session held when the run
// ended: the registers, the database file and the CAN frames that the macro wrote before it
// crashed (on a wild store) or spun, each met in one case and missed in another. The time limit
// leaves the panel build, under qemu-arm, time to send its frame through the CAN tools.
TEST(ScenarioRunner, ACrashOrATimeoutThatTheCaseExpectsIsCheckedAgainstWhatTheRunLeft) {
  PANELSIM_SKIP_WITHOUT_PANEL_ENVIRONMENT();  // the CAN frames it checks
  const std::filesystem::path file = scenario("checked_ends", R"(
[[case]]
name = "crash"
run = { macro = "test_scenario_probe", arg = 10 }
expect = { outcome = "crashes", registers = ["LW:1=7"], sql = [{ query = "SELECT a FROM t", rows = [[7]] }], can_sent = ["321#0107"] }

[[case]]
name = "crash, other values"
run = { macro = "test_scenario_probe", arg = 10 }
expect = { outcome = "crashes", registers = ["LW:1=8"], sql = [{ query = "SELECT a FROM t", rows = [[8]] }], can_sent = ["321#0108"] }

[[case]]
name = "timeout"
run = { macro = "test_scenario_probe", arg = 11, timeout_ms = 2000 }
expect = { outcome = "times out", registers = ["LW:1=7"], sql = [{ query = "SELECT a FROM t", rows = [[7]] }], can_sent = ["321#0107"] }

[[case]]
name = "timeout, other values"
run = { macro = "test_scenario_probe", arg = 11, timeout_ms = 2000 }
expect = { outcome = "times out", registers = ["LW:1=8"], sql = [{ query = "SELECT a FROM t", rows = [[8]] }], can_sent = ["321#0108"] }
)");
  const Outcome o = run(file);
  EXPECT_EQ(o.status, 1) << o.output;
  const std::string f = file.string();
  for (const char* name : {"crash", "timeout"}) {
    EXPECT_TRUE(std::regex_search(o.output, std::regex(std::string("(^|\n)PASS  ") + name + " \\("))) << o.output;
    EXPECT_TRUE(std::regex_search(o.output, std::regex(std::string("\nFAIL  ") + name + ", other values \\(")))
        << o.output;
  }
  const std::vector<std::string> expected = {
      ":11:46: LW[1]: expected 8 (0x8), got 7 (0x7)",
      ":11:64: rows of SELECT a FROM t: expected [8], got [7]",
      ":11:121: CAN frame 1: expected \"321#0108\", got \"321#0107\"",
      ":21:48: LW[1]: expected 8 (0x8), got 7 (0x7)",
      ":21:66: rows of SELECT a FROM t: expected [8], got [7]",
      ":21:123: CAN frame 1: expected \"321#0108\", got \"321#0107\"",
  };
  expect_lines(o.output, expected, f);
  expect_lines(o.output, {"\n2 passed, 2 failed\n"});
}

// Listing a failure that given.fail injects is allowed: it checks that the request was made.
TEST(ScenarioRunner, AListedInjectedFailureIsMetByTheInjection) {
  const Outcome o = run(scenario("injected", R"(
[[case]]
name = "an injected failure, listed"
run = { macro = "paircopy" }
[case.given]
fail = ["GetMem:4@1"]
registers = ["LW:704=1,2"]
[case.expect]
failures = ["GetMem:4"]

[[case]]
name = "a listed failure with another code"
run = { macro = "paircopy" }
[case.given]
fail = ["GetMem:5@1"]
[case.expect]
failures = ["GetMem:4"]
)"));
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("PASS  an injected failure, listed ("), std::string::npos) << o.output;
  expect_lines(o.output, {":18:13: failure GetMem:4: expected a request of GetMem failing with code 4, got "
                          "requests of GetMem failed with code 5 only"});
}

// A scripted peer that writes to a macro that has closed its side fails at its step, as the
// peer's error: the case's process does not die of SIGPIPE. The test plays the macro's side: it
// listens, takes the peer's connection, sends the request and closes before the peer answers.
TEST(ScenarioRunner, APeerThatWritesToAClosedConnectionFailsAtItsStep) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 0: one the system picks
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  std::string steps = "{ when = \"REQ\", send = \"answer\" }";
  for (int i = 0; i < 20; ++i) steps += ",\n  { send = \"more\" }";
  const std::filesystem::path file = scenario("peerpipe", R"(
[[case]]
name = "the macro hangs up before the answer"
run = { macro = "test_scenario_probe", arg = 2, timeout_ms = 1500 }
expect = { outcome = "times out" }
[[case.peer]]
kind = "tcp-connect"
port = )" + std::to_string(ntohs(address.sin_port)) + R"(
script = [
  )" + steps + R"(
]
)");
  Outcome o;
  std::thread runner([&] { o = run(file); });
  pollfd ready{listener, POLLIN, 0};  // a runner that never connects fails the test, not hangs it
  const int connection = ::poll(&ready, 1, 60000) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
  bool sent = false;
  if (connection >= 0) {
    // Corked, the request leaves with the close: the peer reads it from a connection already
    // closed on this side, and its answer meets a reset.
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    sent = ::send(connection, "REQ", 3, MSG_NOSIGNAL) == 3;
    ::close(connection);
  }
  runner.join();
  ::close(listener);
  ASSERT_TRUE(sent);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(std::regex_search(o.output, std::regex(":(1[1-9]|2[0-9]|3[0-2]):[0-9]+: peer: expected the script plays "
                                                     "out, got the peer could not send \"[a-z]+\": the macro had "
                                                     "closed the connection \\((Broken pipe|Connection reset by peer)\\)")))
      << o.output;
  EXPECT_EQ(o.output.find("outcome"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("signal"), std::string::npos) << o.output;
}

}  // namespace

namespace {

// The probe project with `more` sections, written beside the scenario file as probe.toml.
std::filesystem::path probe_with(const std::filesystem::path& dir, const std::string& more) {
  const std::filesystem::path project = dir / "probe.toml";
  std::ofstream(project) << read_text(PROBE_PROJECT) << more;
  return project;
}

// Whatever path the project gives the database and the state file, a case keeps them in its
// folder: the project's real files are never read or written, so that a run leaves them alone,
// runs again the same, and its cases run in parallel without sharing a file.
TEST(ScenarioRunner, CasesKeepTheServicesFilesInTheirOwnFolder) {
  const std::string cases = R"(
[[case]]
name = "rows of the database"
run = { macro = "test_scenario_probe", arg = 3 }
expect = { sql = [{ query = "SELECT a, b FROM t ORDER BY a", rows = [[1, "one"], [2, "two"]] }] }
)";
  std::string retentive_cases;
  for (int i = 0; i < 12; ++i) {
    retentive_cases += "\n[[case]]\nname = \"retentive " + std::to_string(i) + "\"\nrun = { macro = \"paircopy\" }\n"
                       "given = { retentive = [\"R:3=" + std::to_string(i) + "\"] }\n"
                       "expect = { registers = [\"R:3=" + std::to_string(i) + "\"] }\n";
  }
  const std::filesystem::path real = fresh_dir("confined-real");
  struct Row {
    std::string name;
    std::string sections;
    std::filesystem::path database, state;  // the project's real files
  } rows[] = {
      {"confined-absolute",
       "[database]\npath = \"" + (real / "plant.sqlite").string() + "\"\n[retentive]\nstate_file = \"" +
           (real / "plant.state.sqlite").string() + "\"\n",
       real / "plant.sqlite", real / "plant.state.sqlite"},
      {"confined-parent", "[database]\npath = \"../confined-real/up.sqlite\"\n[retentive]\nstate_file = \"../confined-real/up.state\"\n",
       real / "up.sqlite", real / "up.state"},
  };
  for (const Row& r : rows) {
    const std::filesystem::path file = scenario(r.name, "");
    std::ofstream(file) << "project = \"probe.toml\"\n" << cases << retentive_cases;
    probe_with(file.parent_path(), r.sections);
    // Stale state in the real file must not override what the cases give.
    for (int pass = 0; pass < 2; ++pass) {
      const Outcome o = run(file, "-j 8");
      EXPECT_EQ(o.status, 0) << r.name << " pass " << pass << "\n" << o.output;
      expect_lines(o.output, {"13 passed, 0 failed"});
    }
    EXPECT_FALSE(std::filesystem::exists(r.database)) << r.database;
    EXPECT_FALSE(std::filesystem::exists(r.state)) << r.state;
    const std::filesystem::path first = file.parent_path() / "cases/001-rows_of_the_database";
    EXPECT_TRUE(std::filesystem::exists(first / r.database.filename())) << first;
  }
}

// A case never opens a device the project names: a serial port is a pseudo-terminal there, to
// which the case's serial peer attaches.
TEST(ScenarioRunner, ASerialPortOfTheProjectIsAPseudoTerminalInACase) {
  PANELSIM_SKIP_WITHOUT_PANEL_ENVIRONMENT();  // the comms example's CAN node
  const std::filesystem::path dir = fresh_dir("serial-port");
  std::string project = read_text(COMMS_PROJECT);
  const std::string pty = "kind = \"pty\"\n";
  ASSERT_NE(project.find(pty), std::string::npos);
  project.replace(project.find(pty), pty.size(), "kind = \"serial\"\ndevice = \"" + (dir / "ttyNONE").string() + "\"\n");
  std::ofstream(dir / "comms.toml") << project;
  std::filesystem::copy_file(std::filesystem::path(COMMS_PROJECT).parent_path() / "comms.scenarios.toml",
                             dir / "comms.scenarios.toml");
  // The example's peers listen on fixed ports, which every run of it on the machine takes.
  const int lock = ::open(COMMS_PORTS_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lock, 0) << COMMS_PORTS_LOCK;
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const Outcome o = run(dir / "comms.scenarios.toml");
  ::close(lock);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "ttyNONE"));
}

// "LINE:COLUMN" of the first `part` in `text`, both counted from 1.
std::string place_of(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  const size_t line_start = text.rfind('\n', at);
  const size_t column = line_start == std::string::npos ? at + 1 : at - line_start;
  return std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1) + ":" +
         std::to_string(column);
}

// What a macro sent on a serial port and on a TCP connection is checked per channel, exactly, by
// hex pattern or by regex; a mismatch names the expectation's place, the offset of the first
// byte that differs and both sides in hex. The test listens where the macro connects (the
// connection waits in the backlog: small sends need no reader).
TEST(ScenarioRunner, BytesSentAreCheckedPerChannelAndAMismatchShowsWhereTheyDiffer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 0: one the system picks
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string sends = "run = { macro = \"test_scenario_probe\", arg = 9 }\ngiven = { registers = [\"LW:0=" +
                            port + "\"] }\n";
  const std::string cases = "project = \"probe.toml\"\n"
      "[[case]]\nname = \"exact bytes\"\n" + sends +
      "[case.expect]\nsent = [{ port = 1, hex = \"01 03 00 00 00 0a c5 cd\" }, { socket = " + port +
      ", hex = \"11040001\" }]\n"
      "[[case]]\nname = \"patterns and regular expressions\"\n" + sends +
      "[case.expect]\nsent = [{ port = 1, pattern = \"01 03 ?? ?? 00 0A ????\" }, { socket = " + port +
      ", regex = \"11 04( [0-9a-f]{2})*\" }]\n"
      "[[case]]\nname = \"one byte differs\"\n" + sends +
      "[case.expect]\nsent = [{ port = 1, hex = \"01 03 00 00 00 0B C5 CD\" }]\n"
      "[[case]]\nname = \"fewer bytes expected\"\n" + sends +
      "[case.expect]\nsent = [{ socket = " + port + ", pattern = \"11 ?? 00\" }]\n"
      "[[case]]\nname = \"nothing sent\"\nrun = { macro = \"test_scenario_probe\", arg = 0 }\n"
      "[case.expect]\nsent = [{ port = 1, hex = \"01\" }]\n"
      "[[case]]\nname = \"a regex that does not match\"\n" + sends +
      "[case.expect]\nsent = [{ socket = " + port + ", regex = \"12.*\" }]\n";
  const std::filesystem::path file = scenario("sent-bytes", "");
  std::ofstream(file) << cases;
  probe_with(file.parent_path(), "[ports.1]\nkind = \"pty\"\n");
  const Outcome o = run(file);
  ::close(listener);
  EXPECT_EQ(o.status, 1) << o.output;
  expect_lines(o.output, {"PASS  exact bytes",
                          "PASS  patterns and regular expressions"});
  const std::string at = file.string() + ":";
  const std::vector<std::string> lines = {
      at + place_of(cases, "{ port = 1, hex = \"01 03 00 00 00 0B") +
          ": bytes sent on port 1 differ at offset 5: expected 01 03 00 00 00 0B C5 CD (8 bytes), got "
          "01 03 00 00 00 0A C5 CD (8 bytes)\n",
      at + place_of(cases, "{ socket = " + port + ", pattern") + ": bytes sent on socket " + port +
          " differ at offset 3: expected 11 ?? 00 (3 bytes), got 11 04 00 01 (4 bytes)\n",
      at + place_of(cases, "{ port = 1, hex = \"01\" }") +
          ": bytes sent on port 1 differ at offset 0: expected 01 (1 byte), got nothing (0 bytes)\n",
      at + place_of(cases, "{ socket = " + port + ", regex = \"12") + ": bytes sent on socket " + port +
          ": expected hex text matching /12.*/, got 11 04 00 01 (4 bytes)\n",
  };
  expect_lines(o.output, lines);
  expect_lines(o.output, {"2 passed, 4 failed"});
}

// A golden file stays in the scenario file's folder, and is a PNG: any other is refused at the
// place of its key, before anything is written.
TEST(ScenarioRunner, GoldenFilesOutsideTheScenarioFolderAreRefused) {
  const std::filesystem::path elsewhere = fresh_dir("golden-elsewhere");
  std::ofstream(elsewhere / "notes.txt") << "not a frame\n";
  const std::string rows[] = {
      (elsewhere / "abs.png").string(),
      "../golden-elsewhere/new/dir/made.png",
      "golden/../../golden-elsewhere/up.png",
      "linked/through.png",
      "notes.txt",
  };
  int row = 0;
  for (const std::string& golden : rows) {
    const std::filesystem::path file = scenario("golden-place" + std::to_string(row++),
                                                "[[case]]\nname = \"a\"\nrun = { macro = \"pathview\" }\n"
                                                "expect = { frame = { golden = \"" + golden + "\" } }\n",
                                                DEMO_PROJECT);
    std::filesystem::create_directory_symlink(elsewhere, file.parent_path() / "linked");
    std::ofstream(file.parent_path() / "notes.txt") << "not a frame\n";
    const Outcome o = run(file, "--update-golden");
    EXPECT_EQ(o.status, 2) << golden << "\n" << o.output;
    SCOPED_TRACE(golden);
    expect_lines(o.output, {file.string() + ":5:22: "});
    EXPECT_EQ(read_text(file.parent_path() / "notes.txt"), "not a frame\n");
  }
  EXPECT_EQ(read_text(elsewhere / "notes.txt"), "not a frame\n");
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "abs.png"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "new"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "up.png"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "through.png"));
}

// Cases that write one golden file must write the same screen: two that differ are an error
// naming both, whichever process writes first; the same screen is written once and passes.
TEST(ScenarioRunner, TwoCasesWritingOneGoldenDifferentlyAreAnError) {
  std::string cases;
  for (int i = 0; i < 6; ++i) {
    cases += "\n[[case]]\nname = \"same " + std::to_string(i) + "\"\nrun = { macro = \"pathview\" }\n"
             "expect = { frame = { golden = \"golden/path.png\" } }\n";
  }
  const std::filesystem::path same = scenario("golden-same", cases, DEMO_PROJECT);
  const Outcome o = run(same, "--update-golden -j 6");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(run(same).status, 0);
  // No temporary file is left beside the golden file.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(same.parent_path() / "golden")) files += entry.exists();
  EXPECT_EQ(files, 1u);

  cases += "\n[[case]]\nname = \"moved\"\nrun = { macro = \"pathview\" }\n"
           "given = { registers = [\"LW:256=60\"] }\n"
           "expect = { frame = { golden = \"golden/path.png\" } }\n";
  const std::filesystem::path differ = scenario("golden-differ", cases, DEMO_PROJECT);
  const Outcome d = run(differ, "--update-golden -j 7");
  EXPECT_EQ(d.status, 1) << d.output;
  EXPECT_TRUE(std::regex_search(d.output, std::regex("case \"(moved|same [0-5])\" and case \"(moved|same [0-5])\" "
                                                     "write the golden frame .*golden/path.png with different screens")))
      << d.output;
  expect_lines(d.output, {"\"moved\""});
  EXPECT_EQ(d.output.find("7 passed"), std::string::npos) << d.output;
}

// A golden file that is a FIFO fails its case at once instead of blocking the reader.
TEST(ScenarioRunner, AGoldenFileThatIsNoRegularFileFailsTheCase) {
  const std::filesystem::path file = scenario("golden-fifo",
                                              "[[case]]\nname = \"a\"\nrun = { macro = \"pathview\" }\n"
                                              "expect = { frame = { golden = \"path.png\" } }\n",
                                              DEMO_PROJECT);
  ASSERT_EQ(::mkfifo((file.parent_path() / "path.png").c_str(), 0600), 0);
  const Outcome o = run(file);
  EXPECT_EQ(o.status, 1) << o.output;
  expect_lines(o.output, {"path.png: is not a regular file (a FIFO)"});
}

// The images of a mismatch replace what the macro left at their names: a link is not written
// through.
TEST(ScenarioRunner, MismatchImagesAreNotWrittenThroughALinkTheMacroLeft) {
  // A golden frame of the demo's screen, which is not the probe's size: every probe frame differs.
  const std::filesystem::path demo = scenario("mismatch-link", "[[case]]\nname = \"a\"\nrun = { macro = \"pathview\" }\n"
                                              "expect = { frame = { golden = \"frame.png\" } }\n", DEMO_PROJECT);
  ASSERT_EQ(run(demo, "--update-golden").status, 0);
  const std::filesystem::path dir = demo.parent_path();
  const std::filesystem::path file = dir / "probe.scenarios.toml";
  std::ofstream(file) << "project = \"" PROBE_PROJECT "\"\n[[case]]\nname = \"plants a link\"\n"
                         "run = { macro = \"test_scenario_probe\", arg = 8 }\n"
                         "expect = { frame = { golden = \"frame.png\" } }\n";
  std::ofstream(dir / "victim.txt") << "keep me\n";
  const Outcome o = run(file);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_EQ(read_text(dir / "victim.txt"), "keep me\n");
  const std::filesystem::path actual = dir / "cases/001-plants_a_link/frame.actual.png";
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(actual))) << o.output;
}

// Only ".." as a whole component of a given file's path leads out of the case's folder.
TEST(ScenarioRunner, AGivenFileMayHaveANameThatStartsWithTwoDots) {
  const std::filesystem::path file = scenario("given-dots",
                                              "[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n"
                                              "given = { files = [{ path = \"..x\", text = \"1\" }, "
                                              "{ path = \"d/..y/z\", text = \"2\" }] }\n");
  const Outcome o = run(file);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(read_text(file.parent_path() / "cases/001-a/..x"), "1");
  EXPECT_EQ(read_text(file.parent_path() / "cases/001-a/d/..y/z"), "2");
  for (const char* path : {"../x", "d/../../x", "/x", "."}) {
    const std::filesystem::path bad = scenario("given-out",
                                               "[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n"
                                               "given = { files = [{ path = \"" + std::string(path) + "\", text = \"1\" }] }\n");
    const Outcome refused = run(bad);
    EXPECT_EQ(refused.status, 2) << path << "\n" << refused.output;
    SCOPED_TRACE(path);
    expect_lines(refused.output, {"must be relative and stay inside the case's folder"});
  }
}

// A run's output folder shows that run: the case folders of the run before it go, whatever their
// names were, and nothing that panelsim did not make is removed.
TEST(ScenarioRunner, TheOutputFolderShowsOnlyThisRunAndKeepsWhatIsNotPanelsims) {
  const std::filesystem::path file = scenario("output-folder",
                                              "[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n"
                                              "[[case]]\nname = \"b\"\nrun = { macro = \"paircopy\" }\n");
  const std::filesystem::path cases = file.parent_path() / "cases";
  ASSERT_EQ(run(file).status, 0);
  EXPECT_TRUE(std::filesystem::exists(cases / "002-b"));
  std::ofstream(cases / "mine.txt") << "mine\n";
  std::filesystem::create_directory(cases / "my-folder");
  std::ofstream(file) << "project = \"" PROBE_PROJECT "\"\n[[case]]\nname = \"c\"\nrun = { macro = \"paircopy\" }\n";
  ASSERT_EQ(run(file).status, 0);
  EXPECT_TRUE(std::filesystem::exists(cases / "001-c"));
  EXPECT_FALSE(std::filesystem::exists(cases / "001-a"));
  EXPECT_FALSE(std::filesystem::exists(cases / "002-b"));
  EXPECT_EQ(read_text(cases / "mine.txt"), "mine\n");
  EXPECT_TRUE(std::filesystem::is_directory(cases / "my-folder"));

  // A folder that panelsim did not make is not taken.
  const std::filesystem::path foreign = fresh_dir("output-foreign");
  std::ofstream(foreign / "thesis.txt") << "years of work\n";
  std::filesystem::create_directory(foreign / "001-c");
  const Outcome o = panelsim("test " + file.string() + " --plugin-dir " MACRO_PLUGIN_DIR " --output " + foreign.string());
  EXPECT_EQ(o.status, 2) << o.output;
  expect_lines(o.output, {"is not panelsim's"});
  EXPECT_EQ(read_text(foreign / "thesis.txt"), "years of work\n");
  EXPECT_TRUE(std::filesystem::is_directory(foreign / "001-c"));
}

// A case keeps its folder when it did not pass, when --keep-all asks, or when it left files of its
// own there (a file it was given and did not change is none); a passing case that left nothing
// has no folder. Whoever holds the folder when the case ends keeps it: the case's process, or the
// runner when the process died during the case. When the run ends, no working folder is left and
// the note names the case folders that are there, which a re-run removes.
TEST(ScenarioRunner, ACaseKeepsItsFolderOnlyWhenItLeftSomething) {
  struct Row {
    const char* name;
    std::string body;
    std::vector<std::string> kept;  // what the case's folder holds; empty: there is none
  };
  const std::string given = "given = { files = [{ path = \"recipes/a.csv\", text = \"1,2\\n\" }] }\n";
  const std::vector<Row> rows = {
      {"leaves nothing", "run = { macro = \"test_scenario_unruly\", arg = 5 }\n", {}},
      {"leaves what it was given", "run = { macro = \"test_scenario_unruly\", arg = 5 }\n" + given, {}},
      {"fails", "run = { macro = \"test_scenario_unruly\", arg = 5 }\nexpect = { result = 1 }\n", {"trace.jsonl"}},
      {"dies as it expects", "run = { macro = \"test_scenario_unruly\", arg = 0 }\nexpect = { outcome = \"crashes\" }\n", {}},
      {"dies as it expects, with what it was given",
       "run = { macro = \"test_scenario_unruly\", arg = 0 }\nexpect = { outcome = \"crashes\" }\n" + given,
       {"recipes", "recipes/a.csv"}},
  };
  std::string cases;
  for (const Row& r : rows) cases += std::string("[[case]]\nname = \"") + r.name + "\"\n" + r.body;
  const std::filesystem::path file = scenario("kept-folders", cases, UNRULY_PROJECT);
  const std::filesystem::path out = file.parent_path() / "cases";
  auto listing = [](const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      names.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  auto folder_of = [&](size_t i) {
    std::string name = std::to_string(1000 + i + 1).substr(1) + "-" + rows[i].name;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    return out / name;
  };
  // The note names what is there, and no working folder is left.
  auto expect_note_names_what_is_there = [&] {
    EXPECT_FALSE(std::filesystem::exists(out / ".panelsim-work"));
    std::vector<std::string> there, noted;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      if (name != ".panelsim-output") there.push_back(name);
    }
    std::istringstream note(read_text(out / ".panelsim-output"));
    for (std::string line; std::getline(note, line);) {
      if (!line.empty() && line[0] != '#' && line != ".golden-writes") noted.push_back(line);
    }
    std::sort(there.begin(), there.end());
    EXPECT_EQ(noted, there);
  };

  std::filesystem::create_directories(out / ".panelsim-work/12345");  // as a run that was killed left it
  std::ofstream(out / ".panelsim-work/12345/left.txt") << "left\n";
  std::ofstream(out / ".panelsim-output") << ".panelsim-work\n";
  const Outcome o = run(file, "-j 2");
  EXPECT_EQ(o.status, 1) << o.output;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    if (rows[i].kept.empty()) {
      EXPECT_FALSE(std::filesystem::exists(folder_of(i)));
    } else {
      ASSERT_TRUE(std::filesystem::is_directory(folder_of(i)));
      EXPECT_EQ(listing(folder_of(i)), rows[i].kept);
    }
  }
  expect_note_names_what_is_there();

  // Every case keeps its folder when asked; the folders of the run before go.
  ASSERT_EQ(run(file, "--keep-all").status, 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_TRUE(std::filesystem::is_directory(folder_of(i)));
  }
  EXPECT_TRUE(std::filesystem::exists(folder_of(0) / "trace.jsonl"));
  expect_note_names_what_is_there();
  std::ofstream(file) << "project = \"" UNRULY_PROJECT "\"\n[[case]]\nname = \"" << rows[0].name << "\"\n" << rows[0].body;
  ASSERT_EQ(run(file).status, 0);
  EXPECT_EQ(listing(out), std::vector<std::string>{".panelsim-output"});

  // A case whose session writes a file of its own (the probe project's retentive state) keeps it.
  const std::filesystem::path state = scenario("kept-state", "[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n");
  ASSERT_EQ(run(state).status, 0);
  EXPECT_EQ(listing(state.parent_path() / "cases/001-a"), std::vector<std::string>{"probe.state.sqlite"});
}

// Two runs on one output folder take turns: the second waits while the first holds the folder,
// and removes nothing of it until then.
TEST(ScenarioRunner, ARunWaitsWhileAnotherUsesItsOutputFolder) {
  const std::filesystem::path file = scenario("output-lock", "[[case]]\nname = \"a\"\nrun = { macro = \"paircopy\" }\n");
  ASSERT_EQ(run(file, "--keep-all").status, 0);  // the case's trace stands for what a run leaves
  const int lock = ::open((file.parent_path() / "cases/.panelsim-output").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // as a run that is still going holds it
  const std::string command = std::string(PANELSIM_BINARY) + " test " + file.string() +
                              " --plugin-dir " MACRO_PLUGIN_DIR " --output " + (file.parent_path() / "cases").string() +
                              " 2>&1";
  FILE* second = ::popen(command.c_str(), "r");
  ASSERT_NE(second, nullptr);
  std::string output;
  char line[4096];
  while (output.find("waiting for it to end") == std::string::npos && std::fgets(line, sizeof line, second)) {
    output += line;
  }
  expect_lines(output, {"another run uses the output folder"});
  EXPECT_TRUE(std::filesystem::exists(file.parent_path() / "cases/001-a/trace.jsonl"));
  ::close(lock);
  while (std::fgets(line, sizeof line, second)) output += line;
  const int status = ::pclose(second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  expect_lines(output, {"1 passed, 0 failed"});
}

}  // namespace

namespace {

// A worker keeps its plug-ins loaded from case to case and puts their globals (.data and .bss)
// back as they were after loading: the second case, in the same process, counts from the start
// again (242 after two runs, not 442). The worker runs the second case, handed to it ahead,
// before the runner has read the first one's output: each case's output is still its own.
TEST(ScenarioRunnerProcesses, ACaseSeesNothingThatTheCaseBeforeItLeftInAPluginsGlobals) {
  std::string cases;
  for (int i = 1; i <= 2; ++i) {
    cases += "[[case]]\nname = \"counts its runs, " + std::to_string(i) +
             "\"\nrun = { macro = \"test_scenario_globals\", runs = 2 }\ngiven = { registers = [\"LW:0=" +
             std::to_string(i) + "\"] }\nexpect = { result = 242 }\n";
  }
  const std::filesystem::path file = scenario("globals", cases, GLOBALS_PROJECT);
  const std::filesystem::path junit = file.parent_path() / "junit.xml";
  const Outcome o = run(file, "-j 1 --junit " + junit.string());
  EXPECT_EQ(o.status, 0) << o.output;
  expect_lines(o.output, {"\n2 passed, 0 failed\n"});
  // One process ran both cases: the globals were put back, not made afresh by a new process.
  const std::string xml = read_text(junit);
  const std::regex line("test_scenario_globals: process ([0-9]+) 0");
  std::vector<std::string> processes;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), line); it != std::sregex_iterator(); ++it) {
    processes.push_back((*it)[1]);
  }
  ASSERT_EQ(processes.size(), 4u) << xml;
  EXPECT_EQ(processes.front(), processes.back()) << xml;
  xmlDocPtr doc = xmlReadFile(junit.c_str(), nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  xmlXPathContextPtr x = xmlXPathNewContext(doc);
  for (const char* n : {"1", "2"}) {
    const std::string out =
        attribute(x, std::string("/testsuites/testsuite/testcase[@name='counts its runs, ") + n + "']/system-out");
    EXPECT_EQ(occurrences(out, std::string("output of case ") + n + "\n"), 2u) << out;
    EXPECT_EQ(occurrences(out, "output of case "), 2u) << out;
  }
  xmlXPathFreeContext(x);
  xmlFreeDoc(doc);
}

}  // namespace

namespace {

std::vector<std::string> trace_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A case keeps its trace in memory: one that passes writes none unless --keep-all asks, one that
// fails, crashes or times out writes it, whole up to its run's end mark, after a first line of the
// requests per command (KeptTrace.* check the lines of the requests that a run left unanswered).
TEST(ScenarioRunner, OnlyACaseThatDoesNotPassWritesItsTraceUnlessAsked) {
  const std::filesystem::path file = scenario("kept-traces", R"(
[[case]]
name = "passes"
run = { macro = "test_scenario_probe" }

[[case]]
name = "fails"
run = { macro = "test_scenario_probe" }
expect = { registers = ["LW:0=41"] }

[[case]]
name = "crashes"
run = { macro = "test_scenario_probe", arg = 1 }

[[case]]
name = "hangs"
run = { macro = "test_scenario_probe", arg = 2, timeout_ms = 200 }
)");
  const std::filesystem::path cases = file.parent_path() / "cases";
  ASSERT_EQ(run(file).status, 1);
  EXPECT_FALSE(std::filesystem::exists(cases / "001-passes" / "trace.jsonl"));
  for (const std::string folder : {"002-fails", "003-crashes", "004-hangs"}) {
    // The sanitizer ends the process at the null store: what the case kept ends with it.
    if (kSanitized && folder == "003-crashes") continue;
    SCOPED_TRACE(folder);
    const std::vector<std::string> lines = trace_lines(cases / folder / "trace.jsonl");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(has(lines.front(), R"("left_out":0,"requests":)") && has(lines.front(), R"("counts":{)"))
        << lines.front();
    EXPECT_TRUE(has(lines[1], R"("run":"start","macro":"test_scenario_probe")")) << lines[1];
    EXPECT_TRUE(has(lines.back(), R"("run":"end")")) << lines.back();
    const bool returned = folder == "002-fails";
    EXPECT_EQ(has(lines.back(), R"("ended":)"), !returned) << lines.back();
  }
  ASSERT_EQ(run(file, "--keep-all").status, 1);
  EXPECT_TRUE(std::filesystem::exists(cases / "001-passes" / "trace.jsonl"));
}
