// The panelsim binary as a user runs it.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "panelsim/project/macro_id.h"
#include "sim_fixture.h"

namespace {

using panelsim_test::Outcome;
using panelsim_test::panelsim;
using panelsim_test::panelsim_in;

// A file that cannot be opened reads as empty text, so the caller's search for a phrase fails
// instead of this function.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lists only the top level. The set puts the names in a fixed order, which directory_iterator does
// not promise, and lets a test compare the whole content, so that an unexpected extra file fails
// too.
std::set<std::string> entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The arguments for one run of the demo, without the program's name; tests append further options
// to the end. The plug-in folder is a string literal joined to its neighbours by the
// preprocessor's output, so it needs no plus sign.
std::string demo_run(const std::filesystem::path& out) {
  return std::string("run ") + DEMO_PROJECT + " chainplot1 --plugin-dir " MACRO_PLUGIN_DIR " --output " + out.string();
}

TEST(Cli, RunsTheDemoAndSummarises) {
  const auto out = panelsim_test::fresh_dir("out");
  // The divisor set here decides the coordinate checked below: 25 * cos 30 is 21.65, of which the
  // whole part is added to 100, giving 121.
  const Outcome o = panelsim(demo_run(out) + " --trace " + (out / "trace.jsonl").string() + " --set LW:344=2");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("ran chainplot1 1 time, result 0"), std::string::npos) << o.output;
  EXPECT_TRUE(std::regex_search(o.output, std::regex("CallMacro +1\n")));
  EXPECT_TRUE(std::regex_search(o.output, std::regex("SetMem +4\n")));
  EXPECT_NE(o.output.find("frames written: 2"), std::string::npos);
  // Divisor 2 (from --set): the first link is 25 pixels at 30 degrees, joint 1 at x 100 + 21.
  EXPECT_NE(o.output.find("LW[257]: 100 -> 121"), std::string::npos) << o.output;
  EXPECT_TRUE(std::filesystem::exists(out / "frames" / "0002-chainplot1.png"));

  // The run's marks around every request of the run, the nested ones included; each line at the
  // time since the run started (a run of milliseconds: at most a few).
  std::ifstream trace(out / "trace.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  // Two marks, for the start and the end of the run, and one line for each of its 237 requests. A
  // change to the demo that adds or drops a request changes this number.
  ASSERT_EQ(lines.size(), 2u + 237u);
  const std::regex time(R"(^\{"t_ms":([0-9]+),)");
  for (const std::string& line : lines) {
    std::smatch at;
    ASSERT_TRUE(std::regex_search(line, at, time)) << line;
    // A generous bound for a run of milliseconds. It still catches times counted from something
    // other than the start of the run, such as a system clock.
    EXPECT_LT(std::stoll(at[1]), 5000) << line;
  }
  EXPECT_EQ(lines.front(), R"({"t_ms":0,"run":"start","macro":"chainplot1","cause":"by hand"})");
  // The first request in the trace already comes from the nested macro, at depth 2. A request gets
  // its line when it is answered, so the call that started the nested macro appears after the
  // requests made inside it.
  EXPECT_NE(lines[1].find(R"(,"macro":"pathview","command":"GetMem","depth":2,"variable":"1","index":0,"count":70,"result":1,"error":0})"),
            std::string::npos) << lines[1];
  // Only the times vary from run to run, so they are matched as digits while the rest of the line
  // is fixed up to its end.
  EXPECT_TRUE(std::regex_search(lines.back(), std::regex(
      R"(,"run":"end","macro":"chainplot1","cause":"by hand","start_ms":0,"end_ms":[0-9]+,"result":0\}$)"))) << lines.back();
  // Keeps the last match, which is also the only one: the summary above counts a single CallMacro.
  std::string call_line;
  for (const std::string& line : lines) {
    if (line.find("\"CallMacro\"") != std::string::npos) call_line = line;
  }
  EXPECT_NE(call_line.find(R"("target_name":"pathview","macro_result":0,"result":1)"), std::string::npos) << call_line;
}

TEST(Cli, InjectedFaultShowsInTheTrace) {
  const auto out = panelsim_test::fresh_dir("out");
  // The fault makes the first GetMem answer 0 with error 4. It is the same request that opens the
  // trace in the test above, and the run as a whole still ends with status 0. With a dash for the
  // file, the trace arrives in the captured output.
  const Outcome o = panelsim(demo_run(out) + " --trace - --fail GetMem:4@1");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find(R"("variable":"1","index":0,"count":70,"injected":true,"result":0,"error":4})"),
            std::string::npos) << o.output;
}

TEST(Cli, RepeatableOptionsMayComeBeforeTheProjectAndTheMacro) {
  const auto out = panelsim_test::fresh_dir("out");
  // The last option stands directly before the project's path. An option that accepted several
  // values in a row would swallow the path and the macro's name.
  const Outcome o = panelsim(std::string("run --set LW:704=5,6 --fail Debug:3 --set LW:730=1 ") +
                             DEMO_PROJECT + " paircopy --plugin-dir " MACRO_PLUGIN_DIR " --output " +
                             out.string());
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("LW[703]: 0 -> 6"), std::string::npos) << o.output;
}

TEST(Cli, UsageAndProjectMistakes) {
  struct Case {
    std::string arguments;
    int status;
    const char* message;
  };
  const auto out = panelsim_test::fresh_dir("out");
  // Status 2 means that the command line is at fault, which includes an area or a macro that the
  // project does not have. Status 1 means that the arguments were in order but the project file or
  // the plug-ins could not be opened.
  const Case cases[] = {
      {"", 2, "A subcommand is required"},
      {demo_run(out) + " --fail Nope:1", 2, "\"Nope\" is not a command name"},
      {demo_run(out) + " --set LW:5000=1", 2, "past the end of area 'LW'"},
      {demo_run(out) + " --repeat 0", 2, "--repeat"},
      {demo_run(out) + " --timeout -1", 2, "--timeout: Value -1 not in range"},
      {demo_run(out) + " --max-requests -3", 2, "--max-requests: Value -3 not in range"},
      {demo_run(out) + " --trace-cap 12Q", 2, "--trace-cap: q unit not recognized"},
      {std::string("run ") + DEMO_PROJECT + " nosuch --plugin-dir " MACRO_PLUGIN_DIR, 2, "no macro named \"nosuch\""},
      {"run /nonexistent/p.toml chainplot1", 1, "cannot open the project file"},
      {std::string("run ") + DEMO_PROJECT + " chainplot1 --plugin-dir /nonexistent", 1, "no plug-in at"},
  };
  for (const Case& c : cases) {
    const Outcome o = panelsim(c.arguments);
    EXPECT_EQ(o.status, c.status) << c.arguments << "\n" << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << c.arguments << "\n" << o.output;
  }
}

TEST(Cli, NewMacroCreatesAFolderWithAFreshId) {
  const auto macros = panelsim_test::fresh_dir("macros");
  const Outcome o = panelsim("new-macro valve_check --macros-dir " + macros.string());
  ASSERT_EQ(o.status, 0) << o.output;
  std::ifstream cmake(macros / "valve_check" / "CMakeLists.txt");
  std::stringstream text;
  text << cmake.rdbuf();
  std::smatch id;
  // The match holds iterators into the searched string, so the text needs a name of its own that
  // lives as long as id does; a temporary from str() would be gone before id is read.
  const std::string content = text.str();
  ASSERT_TRUE(std::regex_search(content, id, std::regex("add_macro_plugin\\(NAME valve_check ID ([0-9a-f]{32}) SOURCES valve_check.cpp\\)")))
      << content;
  EXPECT_TRUE(panelsim::is_valid_macro_id(id[1])) << id[1];
  EXPECT_NE(o.output.find(id[1].str()), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(macros / "valve_check" / "valve_check.cpp"));
  // The starter project finds the plug-in in the build of the project that holds the macros
  // folder, never in the toolkit's own build.
  EXPECT_NE(file_text(macros / "valve_check" / "valve_check.project.toml").find("plugin_dir = \"../../build/plugins\""),
            std::string::npos);

  // The same command a second time must refuse and not replace the macro that is there.
  const Outcome again = panelsim("new-macro valve_check --macros-dir " + macros.string());
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("already exists"), std::string::npos);
  const Outcome bad = panelsim("new-macro Valve --macros-dir " + macros.string());
  EXPECT_EQ(bad.status, 1);
  // Names that are targets already: a shipped macro, the simulator, a test, one of CMake's own.
  for (const char* taken : {"paircopy", "panelsim", "device_test", "install"}) {
    const Outcome refused =
        panelsim(std::string("new-macro ") + taken + " --macros-dir " + macros.string());
    EXPECT_EQ(refused.status, 1) << taken;
    EXPECT_NE(refused.output.find("is taken"), std::string::npos) << refused.output;
    // The refusal has to come before anything is written, so no folder may be left behind.
    EXPECT_FALSE(std::filesystem::exists(macros / taken)) << taken;
  }
  EXPECT_NE(panelsim("new-macro other --macros-dir " + macros.string()).output,
            o.output);  // every macro gets its own ID
}

// Run in an empty folder it starts a project there, and writes nowhere else (not into the
// toolkit's own tree, whose panelsim this is); run again, it adds the macro to that project.
TEST(Cli, NewMacroInAnEmptyFolderStartsAProjectThere) {
  const auto folder = panelsim_test::fresh_dir("new_project");
  // Three steps up from the demo's project file lead to the root of the toolkit: the first drops
  // the file's name, the other two its folders.
  const std::filesystem::path toolkit_macros =
      std::filesystem::path(DEMO_PROJECT).parent_path().parent_path().parent_path() / "macros";
  const Outcome o = panelsim_in(folder.string(), "new-macro valve_check");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_FALSE(std::filesystem::exists(toolkit_macros / "valve_check"));
  EXPECT_EQ(entries(folder), (std::set<std::string>{"CMakeLists.txt", "README.md", "macros"}));
  EXPECT_EQ(entries(folder / "macros" / "valve_check"),
            (std::set<std::string>{"CMakeLists.txt", "valve_check.cpp", "valve_check.project.toml",
                                   "valve_check.scenarios.toml"}));
  EXPECT_NE(o.output.find("started a project of macros: CMakeLists.txt README.md\ncreated macros/valve_check "),
            std::string::npos) << o.output;

  const std::string project = file_text(folder / "CMakeLists.txt");
  // The project is named after its folder, in the letters a CMake project name may hold.
  const std::string name = std::regex_replace(folder.filename().string(), std::regex("[^A-Za-z0-9_]"), "_");
  // The pieces form one string, so these lines must follow each other directly and in this order
  // in the generated file.
  EXPECT_NE(project.find("project(" + name + " LANGUAGES C CXX)\n"
                         "find_package(MacroToolkit REQUIRED)\nadd_macro_folders(macros)"),
            std::string::npos) << project;
  const std::string readme = file_text(folder / "README.md");
  for (const char* command : {"cmake -S . -B build\n", "cmake --build build\n", "ctest --test-dir build\n",
                              "cmake -S . -B build-armhf --toolchain ", "ctest --test-dir build-armhf\n"}) {
    // The user is told the same commands twice, in the README and on the screen, and both must
    // have them. The toolchain command is matched only up to the path that follows it.
    EXPECT_NE(readme.find(command), std::string::npos) << command << "\n" << readme;
    EXPECT_NE(o.output.find(command), std::string::npos) << command << "\n" << o.output;
  }
  const std::string macro = file_text(folder / "macros" / "valve_check" / "CMakeLists.txt");
  EXPECT_NE(macro.find("add_macro_scenarios(valve_check valve_check.scenarios.toml COVERAGE)"), std::string::npos)
      << macro;
  EXPECT_NE(file_text(folder / "macros" / "valve_check" / "valve_check.project.toml")
                .find("plugin_dir = \"../../build/plugins\""),
            std::string::npos);

  // The folder now holds a project, so this run only adds a macro. The checks below expect no
  // message about a started project and a top CMakeLists.txt identical to the text read before.
  const Outcome second = panelsim_in(folder.string(), "new-macro flow_check --sub");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.find("started a project"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("test it, once built: panelsim test macros/flow_check/flow_check.scenarios.toml\n"),
            std::string::npos) << second.output;
  EXPECT_EQ(entries(folder / "macros"), (std::set<std::string>{"valve_check", "flow_check"}));
  EXPECT_EQ(file_text(folder / "CMakeLists.txt"), project);
}

// A folder that holds something other than a project of macros is no place to start one, and a
// macros folder named must be there; nothing is written.
TEST(Cli, NewMacroRefusesAFolderOfSomethingElseAndAMissingMacrosFolder) {
  const auto other = panelsim_test::fresh_dir("other_project");
  std::ofstream(other / "CMakeLists.txt") << "project(other)\n";
  const auto sources = panelsim_test::fresh_dir("sources_only");
  // The second folder has no CMakeLists.txt, only a subfolder: being without a build file is not
  // enough to count as empty.
  std::filesystem::create_directory(sources / "src");
  for (const auto& folder : {other, sources}) {
    // Taken before the command, so that the comparison afterwards shows whether the refused
    // command left anything behind.
    const auto before = entries(folder);
    const Outcome o = panelsim_in(folder.string(), "new-macro valve_check");
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("holds no macros folder: run new-macro in a project's folder"), std::string::npos)
        << o.output;
    EXPECT_EQ(entries(folder), before);
  }
  // A macros folder given by name is not created when it is missing, and the message names the
  // option instead of advising where to run the command.
  const Outcome missing = panelsim_in(sources.string(), "new-macro valve_check --macros-dir macros");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_NE(missing.output.find("--macros-dir \"macros\": no such folder"), std::string::npos) << missing.output;
  EXPECT_EQ(entries(sources), (std::set<std::string>{"src"}));
}

}  // namespace
