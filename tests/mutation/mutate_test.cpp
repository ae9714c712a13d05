// `panelsim mutate` as a user runs it, on test_mutation_links (a counting plug-in of this build)
// with the points of points_standin.py: the result of each mutant, the score, the reports, what
// is refused, and Ctrl-C; and the runner's --fail-fast, which each mutant's run uses.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using panelsim_test::Outcome;
using panelsim_test::panelsim;

const fs::path kTests = MUTATION_TESTS_DIR;
const fs::path kBuild = MUTATION_BUILD_DIR;
const fs::path kSource = kTests / "plugins" / "test_mutation_links.cpp";
const fs::path kHeader = kTests / "plugins" / "links_asked.h";

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::path(MUTATION_TEST_SCRATCH) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

int line_of(const std::string& text, const fs::path& file = kSource) {
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

// The scratch folders that a panelsim mutate which ended left in the build (.mutate-<its pid>;
// those of other tests' runs still going are theirs).
std::vector<fs::path> scratch_folders() {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(kBuild)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".mutate-", 0) != 0) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + std::string(".mutate-").size()));
    if (::kill(pid, 0) != 0 && errno == ESRCH) found.push_back(entry.path());
  }
  return found;
}

class MutateTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("PANELSIM_MUTATION_POINTS", (kTests / "points_standin.py").c_str(), 1); }
  void TearDown() override { ::unsetenv("PANELSIM_MUTATION_POINTS"); }

  Outcome mutate(const std::string& scenarios, const fs::path& output) {
    return panelsim("mutate " + (kTests / scenarios).string() + " --build-dir " + kBuild.string() +
                    " --macro test_mutation_links -j 2 --output " + output.string());
  }
};

// result of each mutant in mutants.json, by "file:line:original>mutated"
std::map<std::string, nlohmann::json> mutants_by_place(const fs::path& output) {
  const nlohmann::json report = nlohmann::json::parse(read_text(output / "mutants.json"));
  std::map<std::string, nlohmann::json> by_place;
  for (const nlohmann::json& m : report["mutants"]) {
    by_place[m["file"].get<std::string>() + ":" + std::to_string(m["line"].get<int>()) + ":" +
             m["original"].get<std::string>() + ">" + m["mutated"].get<std::string>()] = m;
  }
  return by_place;
}

std::string place(const std::string& line_text, const std::string& change, const fs::path& file = kSource) {
  return file.string() + ":" + std::to_string(line_of(line_text, file)) + ":" + change;
}

TEST_F(MutateTest, ASuiteThatCatchesAllLeavesNoSurvivor) {
  const fs::path output = fresh_dir("catches_all");
  const std::string plugin_before = read_text(fs::path(MACRO_PLUGIN_DIR) / "test_mutation_links.so");
  const Outcome outcome = mutate("catches_all.scenarios.toml", output);
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("test_mutation_links  score 100.0 %  6 caught (1 timed out, 1 crashed), 0 survived; "
                                "1 not run, 2 equivalent, 1 compile error"),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("survived  "), std::string::npos) << outcome.output;

  const nlohmann::json report = nlohmann::json::parse(read_text(output / "mutants.json"));
  const int64_t bound_ms = report["bound_ms"].get<int64_t>();
  std::map<std::string, nlohmann::json> m = mutants_by_place(output);
  ASSERT_EQ(m.size(), 10u) << read_text(output / "mutants.json");
  struct Expected {
    std::string place, result, caught_by;
  };
  for (const Expected& e : std::vector<Expected>{
           {place("return 7;", "7>8"), "not run", ""},
           {place("links < arg", "<>>"), "caught", "five links"},
           {place("links < arg", "<><=>"), "compile error", ""},
           {place("links < kLinksPerRow", "<><="), "caught", "forty links are cut at 32"},
           {place("links + 1", "1>0"), "timed out", ""},
           {place("links + 1", "1>*static_cast<volatile int16_t*>(nullptr)"), "crashed", "five links"},
           {place("kLinksPerRow * kRows", "*>/"), "equivalent", ""},
           // The header's, built into the plug-in with its mutated copy found first.
           {place("arg < 0 ?", "<>>", kHeader), "caught", "five links"},
           {place("arg < 0 ?", "0>1", kHeader), "caught", "a negative count asks for none"},
           // Compared with the plug-in compiled with the header's unmutated copy in the same place.
           {place("arg - most", "->+", kHeader), "equivalent", ""}}) {
    ASSERT_EQ(m.count(e.place), 1u) << e.place;
    EXPECT_EQ(m[e.place]["result"], e.result) << e.place;
    if (!e.caught_by.empty()) {
      EXPECT_EQ(m[e.place]["case"], e.caught_by) << e.place;
    }
  }
  // The mutant that never ends was ended at its bound, not at the case's own limit (10 s).
  const double hang_s = m[place("links + 1", "1>0")]["seconds"].get<double>();
  EXPECT_GE(hang_s * 1000, static_cast<double>(bound_ms));
  EXPECT_LT(hang_s * 1000, static_cast<double>(bound_ms) + 4000);
  EXPECT_NE(outcome.output.find("timed out  test_mutation_links"), std::string::npos) << outcome.output;
  // The compile error is reported with the compiler's own words, and never counted as caught.
  const std::string error = m[place("links < arg", "<><=>")]["detail"];
  EXPECT_EQ(error.rfind(kSource.string() + ":" + std::to_string(line_of("links < arg")) + ":", 0), 0u) << error;
  EXPECT_NE(error.find("error"), std::string::npos) << error;

  EXPECT_NE(read_text(output / "mutants.html").find("No mutant survived"), std::string::npos);
  EXPECT_TRUE(fs::exists(output / "coverage" / "index.html"));
  EXPECT_TRUE(scratch_folders().empty());
  // The build's own plug-in is as it was: each mutant was linked into a scratch folder.
  EXPECT_EQ(read_text(fs::path(MACRO_PLUGIN_DIR) / "test_mutation_links.so"), plugin_before);
}

TEST_F(MutateTest, ASuiteThatMissesTheBoundaryNamesItsSurvivorOnItsLine) {
  const fs::path output = fresh_dir("misses_boundary");
  const Outcome outcome = mutate("misses_boundary.scenarios.toml", output);
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  const int line = line_of("links < kLinksPerRow");
  const std::string source = read_text(kSource);
  const size_t offset = source.find("links < kLinksPerRow") + std::string("links ").size();
  const std::string column = std::to_string(offset - source.rfind('\n', offset));
  EXPECT_NE(outcome.output.find("survived  test_mutation_links  " + kSource.string() + ":" + std::to_string(line) + ":" +
                                column + "  < \u2192 <=  (boundary, in _macro_sub)"),
            std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("test_mutation_links  score  66.7 %  4 caught (1 timed out, 1 crashed), 2 survived"),
            std::string::npos)
      << outcome.output;
  // The header's constant that no negative count reaches survives, named on its line of the header.
  const std::string header = read_text(kHeader);
  const size_t header_offset = header.find("? 0 :") + 2;
  EXPECT_NE(outcome.output.find("survived  test_mutation_links  " + kHeader.string() + ":" +
                                std::to_string(line_of("? 0 :", kHeader)) + ":" +
                                std::to_string(header_offset - header.rfind('\n', header_offset)) +
                                "  0 \u2192 1  (constant, in links_asked)"),
            std::string::npos)
      << outcome.output;
  std::map<std::string, nlohmann::json> m = mutants_by_place(output);
  EXPECT_EQ(m[place("links < kLinksPerRow", "<><=")]["result"], "survived");
  EXPECT_EQ(m[place("links < arg", "<>>")]["result"], "caught");
  EXPECT_EQ(m[place("arg < 0 ?", "<>>", kHeader)]["result"], "caught");
  // The page shows the survivor under its line of the source.
  const std::string html = read_text(output / "mutants.html");
  const size_t at_line = html.find("id=\"L" + std::to_string(line) + "\"");
  ASSERT_NE(at_line, std::string::npos) << html;
  EXPECT_NE(html.find("^ survived: &lt; \u2192 &lt;= (boundary, in _macro_sub)", at_line), std::string::npos) << html;
  EXPECT_NE(html.find("class=\"survived\" id=\"L" + std::to_string(line) + "\""), std::string::npos);
  EXPECT_NE(html.find("^ survived: 0 \u2192 1 (constant, in links_asked)"), std::string::npos) << html;
}

TEST_F(MutateTest, BadInputIsRefusedWithWhatIsWrong) {
  const fs::path scratch = fresh_dir("bad_input");
  // A project whose macro no compile command of the build makes.
  std::ofstream(scratch / "no_sources.toml") << "[project]\nname = \"no_sources\"\n[panel]\nwidth = 16\nheight = 16\n"
                                                "[macros.elsewhere]\nplugin = \"elsewhere.so\"\n"
                                                "id = \"0a4e5a3d9c7b4e1f8a2b6c0d1e2f3a4b\"\n";
  std::ofstream(scratch / "no_sources.scenarios.toml")
      << "project = \"no_sources.toml\"\n[[case]]\nname = \"x\"\nrun = { macro = \"elsewhere\" }\n";
  const std::string catches = (kTests / "catches_all.scenarios.toml").string();
  struct Row {
    std::string what, arguments, points, message;  // points: the program named, "-" none
  };
  std::vector<Row> rows = {
      {"no CMake build", catches + " --build-dir " + scratch.string(), "",
       scratch.string() + " is no CMake build folder (it has no CMakeCache.txt)"},
      {"no such macro", catches + " --build-dir " + kBuild.string() + " --macro nine", "",
       "--macro nine: the project has no such macro (it has: test_mutation_links)"},
      {"no sources", (scratch / "no_sources.scenarios.toml").string() + " --build-dir " + kBuild.string(), "",
       "macro elsewhere: no sources: the compile commands of " + kBuild.string() +
           " compile nothing of its own for elsewhere.so"},
      {"the points program missing", catches + " --build-dir " + kBuild.string(), "/nowhere/points",
       "PANELSIM_MUTATION_POINTS=/nowhere/points: no program there to run"},
  };
  // Where the parser is missing, the program is too, and that is said with what to do.
  if (!fs::exists(kBuild / "bin" / "panelsim-mutation-points")) {
    rows.push_back({"the points program not built", catches + " --build-dir " + kBuild.string(), "-",
                    "the mutation points program panelsim-mutation-points is not beside panelsim (" +
                        (kBuild / "bin").string() + "): it is built only where libclang's C API is found"});
  }
#ifndef MACRO_EVERY_PLUGIN_COUNTS
  rows.push_back({"not a coverage build",
                  (fs::path(MUTATION_SOURCE_DIR) / "examples/demo/demo.scenarios.toml").string() + " --build-dir " +
                      kBuild.string() + " --macro tablefill",
                  "", "macro tablefill: " + kBuild.string() + " is not a coverage build: tablefill.cpp of tablefill.so is compiled "
                      "without --coverage (configure it with cmake --preset coverage"});
#endif
  for (const Row& row : rows) {
    if (row.points == "-") {
      ::unsetenv("PANELSIM_MUTATION_POINTS");
    } else if (!row.points.empty()) {
      ::setenv("PANELSIM_MUTATION_POINTS", row.points.c_str(), 1);
    }
    const Outcome outcome = panelsim("mutate " + row.arguments + " --output " + (scratch / "out").string());
    ::setenv("PANELSIM_MUTATION_POINTS", (kTests / "points_standin.py").c_str(), 1);
    EXPECT_EQ(outcome.status, 2) << row.what << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find("panelsim mutate: " + row.message), std::string::npos) << row.what << "\n"
                                                                                         << outcome.output;
  }
  EXPECT_TRUE(scratch_folders().empty());
}

TEST_F(MutateTest, CtrlCReportsWhatItHasAndRemovesItsScratchFolder) {
  const fs::path output = fresh_dir("interrupted");
  panelsim_test::StartedPanelsim started = panelsim_test::start_panelsim(
      {"mutate", (kTests / "catches_all.scenarios.toml").string(), "--build-dir", kBuild.string(), "--macro",
       "test_mutation_links", "-j", "1", "--output", output.string()},
      true);
  ASSERT_GE(started.pid, 0);
  std::string text;
  char chunk[4096];
  // Once the mutants are being tried (the line that gives their bound), Ctrl-C.
  while (text.find("each run bounded by") == std::string::npos) {
    const ssize_t n = ::read(started.output, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ASSERT_NE(text.find("each run bounded by"), std::string::npos) << text;
  ::kill(started.pid, SIGINT);
  for (ssize_t n; (n = ::read(started.output, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  ::close(started.output);
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 130) << text;
  EXPECT_NE(text.find("test_mutation_links  score"), std::string::npos) << text;
  EXPECT_NE(text.find("stopped by SIGINT: "), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(output / "mutants.json"));
  EXPECT_TRUE(scratch_folders().empty());
}

// A suite that fails on the unmutated plug-in is refused, with its output; and the scratch folder
// that a run killed outright left is gone after the next run, which takes its own.
TEST_F(MutateTest, AFailingSuiteIsRefusedAndAKilledRunsScratchFolderRemoved) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);  // a pid that no process has now
  const fs::path left = kBuild / (".mutate-" + std::to_string(gone));
  fs::create_directories(left / "slot-0");
  const fs::path scratch = fresh_dir("failing_suite");
  std::ofstream(scratch / "failing.scenarios.toml")
      << "project = \"" << (kTests / "mutation.toml").string() << "\"\n"
      << "[[case]]\nname = \"five is not nine\"\nrun = { macro = \"test_mutation_links\", arg = 5 }\n"
      << "[case.expect]\nresult = 9\n";
  const Outcome outcome = panelsim("mutate " + (scratch / "failing.scenarios.toml").string() + " --build-dir " +
                                   kBuild.string() + " --output " + (scratch / "out").string());
  EXPECT_EQ(outcome.status, 2) << outcome.output;
  EXPECT_NE(outcome.output.find("panelsim mutate: the suite does not pass on the unmutated plug-ins of " MACRO_PLUGIN_DIR),
            std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("FAIL  five is not nine"), std::string::npos) << outcome.output;
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(scratch_folders().empty());
}

#ifdef MUTATION_COUNTED_DEMO_DIR
// Two demo macros, built counting beside their shipped plug-ins (the counting ones are mutated),
// with the real points program against the demo's own cases of each: the score, and the
// survivors by name (pathview's in its header of macros/common/ too, which the build includes
// through its include/macros link). docs/scenarios.md says why each survivor is left.
TEST(DemoMutation, TwoDemoMacrosScoreAndNameTheirSurvivors) {
  ::unsetenv("PANELSIM_MUTATION_POINTS");
  const fs::path source = MUTATION_SOURCE_DIR;
  struct Row {
    std::string macro, tally;
    std::set<std::string> survivors;  // file:line:column original>mutated
  };
  std::vector<Row> rows = {
      {"paircopy", "paircopy  score 100.0 %  20 caught (0 timed out, 0 crashed), 0 survived; 0 not run, 0 equivalent", {}},
      {"pathview", "pathview  score  66.7 %  20 caught (0 timed out, 0 crashed), 10 survived; 0 not run, 0 equivalent",
       {"macros/pathview/pathview.cpp:9:35 35>34", "macros/pathview/pathview.cpp:19:29 255>254",
        "macros/pathview/pathview.cpp:19:34 255>254", "macros/pathview/pathview.cpp:19:39 255>254",
        "macros/common/path_canvas.h:12:34 500>501", "macros/common/path_canvas.h:12:34 500>499",
        "macros/common/path_canvas.h:13:35 500>501", "macros/common/path_canvas.h:13:35 500>499",
        "macros/common/path_canvas.h:24:25 <><=", "macros/common/path_canvas.h:33:25 1>0"}},
  };
#ifdef MUTATION_PLUGINS_SANITIZED
  // The loop's `<=` writes one point past its array: the sanitized plug-in crashes on it.
  rows[1].tally = "pathview  score  70.0 %  21 caught (0 timed out, 1 crashed), 9 survived; 0 not run, 0 equivalent";
  rows[1].survivors.erase("macros/common/path_canvas.h:24:25 <><=");
#endif
  for (const Row& row : rows) {
    const fs::path output = fresh_dir("demo_" + row.macro);
    const Outcome outcome = panelsim("mutate " + (source / "examples/demo/demo.scenarios.toml").string() + " --build-dir " +
                                     kBuild.string() + " --macro " + row.macro + " --filter '" + row.macro + "*' -j 2 --output " +
                                     output.string());
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find(row.tally), std::string::npos) << outcome.output;
    const nlohmann::json report = nlohmann::json::parse(read_text(output / "mutants.json"));
    std::set<std::string> survivors;
    for (const nlohmann::json& m : report["mutants"]) {
      if (m["result"] == "survived") {
        survivors.insert(fs::path(m["file"].get<std::string>()).lexically_relative(source).string() + ":" +
                         std::to_string(m["line"].get<int>()) + ":" + std::to_string(m["column"].get<int>()) + " " +
                         m["original"].get<std::string>() + ">" + m["mutated"].get<std::string>());
      } else {
        EXPECT_EQ(m["case"].get<std::string>().rfind(row.macro + " ", 0), 0u) << m.dump();  // caught by its own cases
      }
    }
    EXPECT_EQ(survivors, row.survivors) << row.macro;
  }
  EXPECT_TRUE(scratch_folders().empty());
}
#endif

// The runner's --fail-fast: the case after the first failing one is not run.
TEST(RunnerFailFast, TheFirstFailingCaseEndsTheRun) {
  const fs::path scratch = fresh_dir("fail_fast");
  std::ofstream(scratch / "three.scenarios.toml")
      << "project = \"" << (kTests / "mutation.toml").string() << "\"\n"
      << "[[case]]\nname = \"passes\"\nrun = { macro = \"test_mutation_links\", arg = 1 }\n[case.expect]\nresult = 1\n"
      << "[[case]]\nname = \"fails\"\nrun = { macro = \"test_mutation_links\", arg = 2 }\n[case.expect]\nresult = 9\n"
      << "[[case]]\nname = \"never runs\"\nrun = { macro = \"test_mutation_links\", arg = 3 }\n[case.expect]\nresult = 3\n";
  const std::string common = "test " + (scratch / "three.scenarios.toml").string() + " --plugin-dir " MACRO_PLUGIN_DIR +
                             " --output " + (scratch / "cases").string();
  const Outcome fast = panelsim(common + " --fail-fast");
  EXPECT_EQ(fast.status, 1) << fast.output;
  EXPECT_NE(fast.output.find("1 passed, 1 failed\nstopped at the first case that did not pass (--fail-fast): 1 not run"),
            std::string::npos)
      << fast.output;
  EXPECT_EQ(fast.output.find("never runs"), std::string::npos) << fast.output;
  const Outcome all = panelsim(common);
  EXPECT_NE(all.output.find("2 passed, 1 failed"), std::string::npos) << all.output;
}

}  // namespace
