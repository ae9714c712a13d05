// What a run reports beyond its requests: mistyped sections and names with the nearest known one,
// the registers after the run (--dump, --show), the retentive state's console lines, the chain
// of macros of a failed request, and where the demo's output goes.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "panelsim/text/nearest_name.h"
#include "panelsim/project/project_file.h"
#include "panelsim/session/services_registry.h"
#include "sim_fixture.h"
#include "support/project_mistake.h"

namespace {

using panelsim_test::Outcome;
using panelsim_test::panelsim;

// Writes `text` as DIR/project.toml and returns its path.
std::filesystem::path project_file(const std::string& dir_name, const std::string& text) {
  const auto file = panelsim_test::fresh_dir(dir_name) / "project.toml";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a caller loads it.
  std::ofstream(file) << text;
  return file;
}

// The message of the ProjectError that a session on `text` throws; "" when none is thrown.
std::string project_mistake(const std::string& text) {
  const auto file = project_file("project", text);
  // Loading and constructing both happen inside the callback, so a mistake is caught whether
  // load_project or the Simulator's constructor reports it.
  return test_support::project_mistake([&] {
    panelsim::SimulatorOptions options;
    options.output_dir = file.parent_path() / "out";
    std::ostringstream console;
    panelsim::Simulator simulator(panelsim::load_project(file), options, console);
  });
}

TEST(NearestName, TypingSlipsFindTheName) {
  const std::vector<std::string_view> sections = {"project", "panel", "area", "macros", "init",
                                                  "output", "database", "retentive", "sockets", "ports"};
  // An empty `nearest` means that no suggestion may be made: "databse" lacks one letter of
  // "database" and finds it, while "dbase" lacks three and does not.
  const struct {
    const char* wrong;
    const char* nearest;
  } cases[] = {
      {"databse", "database"},  {"socket", "sockets"},   {"aera", "area"},      // dropped, missing, swapped
      {"DATABASE", "database"}, {"Output", "output"},    {"retentiv", "retentive"},
      {"port", "ports"},        {"macro", "macros"},     {"pannel", "panel"},
      {"zzz", ""},              {"x", ""},               {"dbase", ""},         // nothing close enough
  };
  for (const auto& c : cases) EXPECT_EQ(panelsim::nearest_name(c.wrong, sections), c.nearest) << c.wrong;
  EXPECT_EQ(panelsim::nearest_name("getmem", {"GetMem", "SetMem"}), "GetMem");  // case beats one edit
}

TEST(ProjectSections, UnknownSectionsAreRefusedWhereTheyAre) {
  // The cases add their lines after this text. A top-level key has to stand before the first
  // section header, or TOML would make it part of that section, so the last check puts its key in
  // front instead.
  const std::string head = panelsim_test::small_project();
  const int next = static_cast<int>(std::count(head.begin(), head.end(), '\n')) + 1;
  // The line number that starts each message counts from the added text, not from the top of the
  // file; the loop converts it.
  const struct {
    std::string lines;
    std::string message;
  } cases[] = {
      {"[databse]\npath = \"x.sqlite\"\n", ":1: unknown section [databse] (did you mean [database]?)"},
      {"[socket]\n", ":1: unknown section [socket] (did you mean [sockets]?)"},
      {"[[aera]]\nname = \"X\"\nelements = 1\n", ":1: unknown section [[aera]] (did you mean [[area]]?)"},
      {"[port.1]\ndevice = \"/dev/null\"\n", ":1: unknown section [port] (did you mean [ports]?)"},
      {"[graphs]\n", ":1: unknown section [graphs]"},
      {"[\"\\u001b[2Jx\"]\n", ":1: unknown section [\"\\x1B[2Jx\"]"},  // no terminal escape reaches the console
  };
  for (const auto& c : cases) {
    // stoi stops at the colon after the digits, so ":1: unknown ..." gives 1, and the expected
    // line is next + 1 - 1, the first added one.
    const std::string message = project_mistake(head + c.lines);
    // file:line:column, the line counted in the whole file.
    const std::string where = "project.toml:" + std::to_string(next + std::stoi(c.message.substr(1)) - 1);
    EXPECT_NE(message.find(where + ":"), std::string::npos) << c.lines << message;
    // Compares from after the first space, which leaves out the relative line number: ":1: unknown
    // section [graphs]" is searched for as "unknown section [graphs]".
    EXPECT_NE(message.find(c.message.substr(c.message.find(' ') + 1)), std::string::npos) << c.lines << message;
    // The search above would still succeed if an unwanted suggestion followed the text, so this
    // also requires that [graphs], for one, gets none.
    EXPECT_EQ(message.find("did you mean") != std::string::npos, c.message.find("did you mean") != std::string::npos)
        << message;
  }
  // A key of the top level that belongs to no section.
  EXPECT_NE(project_mistake("colour = 3\n" + head).find("project.toml:1:10: unknown top-level key 'colour'"),
            std::string::npos)
      << project_mistake("colour = 3\n" + head);
}

TEST(ProjectSections, EverySectionOfTheServicesIsReadByItsService) {
  // A section listed as a service's but read by none would let every mistake in it pass.
  for (const std::string_view section : panelsim::service_sections()) {
    const std::string message =
        project_mistake(panelsim_test::small_project() + "[" + std::string(section) + "]\nno_such_setting = 1\n");
    // Naming either the key or the section is enough, as a service may object to something else in
    // its section first. When nothing is thrown the message is empty and both searches fail.
    EXPECT_TRUE(message.find("no_such_setting") != std::string::npos ||
                message.find(std::string(section)) != std::string::npos)
        << section << ": " << message;
  }
}

std::string demo_run(const std::filesystem::path& out, const std::string& macro = "chainplot1") {
  // MACRO_PLUGIN_DIR is joined to its neighbours by the compiler, so it must be defined as a
  // string literal. Callers append further options to the result.
  return std::string("run ") + DEMO_PROJECT + " " + macro + " --plugin-dir " MACRO_PLUGIN_DIR " --output " + out.string();
}

// Status 2 together with the missing request summary shows that the option was refused before a
// macro ran. The ranges include an edge: LW ends at 1023, so 1000-1024 is one element too long.
TEST(RunReport, MistakenNamesAndRangesAreRefusedBeforeTheRun) {
  const auto out = panelsim_test::fresh_dir("out");
  const struct {
    const char* options;
    const char* message;
  } cases[] = {
      {"--fail getmem:4", "\"getmem\" is not a command name (names are case-sensitive; did you mean \"GetMem\"?)"},
      {"--fail Sqlcmd:21", "did you mean \"SqlCmd\"?"},
      {"--allow-failure RecvSockt:34", "--allow-failure: \"RecvSockt\" is not a command name (names are case-sensitive; did you mean \"RecvSocket\"?)"},
      {"--allow-failure RecvSocket", "--allow-failure takes COMMAND:CODE, not \"RecvSocket\""},
      {"--allow-failure RecvSocket:0", "--allow-failure: code 0 would be no failure"},
      {"--allow-failure RecvSocket:kSocketTimeut", "--allow-failure: \"kSocketTimeut\" is no code name (did you mean \"kSocketTimeout\"?)"},
      {"--fail RecvSocket:ksockettimeout", "(did you mean \"kSocketTimeout\"?)"},
      {"--allow-failure RecvSocket:timeout", "--allow-failure takes COMMAND:CODE"},
      {"--show LW:5-2", "--show: the range 5-2 ends before it starts"},
      {"--show LW:1000-1024", "--show: area 'LW' has elements 0-1023, not 1000-1024"},
      {"--show XW:1", "--show: the project has no area 'XW'"},
      {"--show LW:a-b", "--show takes AREA:FIRST-LAST or AREA:INDEX, not \"LW:a-b\""},
      {"--show LW:-3", "--show takes AREA:FIRST-LAST or AREA:INDEX"},
  };
  for (const auto& c : cases) {
    const Outcome o = panelsim(demo_run(out) + " " + c.options);
    EXPECT_EQ(o.status, 2) << c.options << "\n" << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << c.options << "\n" << o.output;
    EXPECT_EQ(o.output.find("requests:"), std::string::npos) << c.options << ": nothing ran\n" << o.output;
  }
}

TEST(RunReport, DumpAndShowTheRegistersAfterTheRun) {
  const auto out = panelsim_test::fresh_dir("out");
  const auto dump = out / "registers.json";
  // Each --show prints its own block, in the order given, and a single index is reported as a
  // range of one: LW:344 becomes 344-344.
  const Outcome o = panelsim(demo_run(out) + " --dump " + dump.string() + " --show LW:256-257 --show LW:344");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("registers LW 256-257:\n  LW[256]: 100 (0x64)\n  LW[257]: 143 (0x8f)\n"
                          "registers LW 344-344:\n  LW[344]: 1 (0x1)\n"),
            std::string::npos)
      << o.output;
  // The count is taken from the output and reused below, so the test does not depend on exactly
  // how many registers the demo changes.
  std::smatch more;
  ASSERT_TRUE(std::regex_search(o.output, more, std::regex(R"(registers changed: (\d+)\n)"))) << o.output;
  const size_t changed = std::stoul(more[1]);
  // The summary lists 40 changes and counts the rest: 100 changes would end in "... and 60 more".
  // The demo has to change more than 40 registers, as this line is expected and the subtraction is
  // unsigned.
  EXPECT_NE(o.output.find("  ... and " + std::to_string(changed - 40) +
                          " more (--dump FILE writes every register, --show AREA:FIRST-LAST prints a range)\n"),
            std::string::npos)
      << o.output;

  std::ifstream file(dump);
  const nlohmann::json registers = nlohmann::json::parse(file);
  // An ASSERT, because the fixed indices 257 and 344 used below need the whole array to be there.
  ASSERT_EQ(registers.size(), 1024u);  // every element of LW
  size_t with_before = 0;
  for (size_t i = 0; i < registers.size(); ++i) {
    EXPECT_EQ(registers[i]["area"], "LW");
    EXPECT_EQ(registers[i]["index"], i);
    // Adds 1 for each element that has a "before" value, which the dump gives to changed registers
    // alone.
    with_before += registers[i].contains("before");
  }
  EXPECT_EQ(with_before, changed);  // the dump holds every change that the summary cut short
  // Register 257 went from 100 to 143 and so has both values. Register 344 held 1 all along:
  // --show prints it, but the dump gives it no "before".
  EXPECT_EQ(registers[257]["value"], 143);
  EXPECT_EQ(registers[257]["before"], 100);
  EXPECT_FALSE(registers[344].contains("before"));

  // The directories no/such do not exist, so the file cannot be opened. That ends with status 1,
  // unlike the 2 of a mistaken option.
  const Outcome unwritable = panelsim(demo_run(out) + " --dump " + (out / "no" / "such" / "x.json").string());
  EXPECT_EQ(unwritable.status, 1) << unwritable.output;
  EXPECT_NE(unwritable.output.find("--dump: cannot write"), std::string::npos) << unwritable.output;
}

// The injected failure hits a GetMem sent by pathview, which chainplot1 started, so the report has
// to give the whole chain and not just the sender. The exit status is not checked here.
TEST(RunReport, AFailedRequestNamesTheMacrosThatStartedItsSender) {
  const auto out = panelsim_test::fresh_dir("out");
  const Outcome o = panelsim(demo_run(out) + " --fail GetMem:4@1");
  EXPECT_NE(o.output.find("first: chainplot1 > pathview, request 2 of run 1, variable \"1\" index 0, 70 bytes\n"),
            std::string::npos)
      << o.output;
}

// The order of the runs matters: the first finds no stored state and creates it, and the second,
// on the same project file, must load what the first saved.
TEST(RunReport, RetentiveStateIsLoadedAndSavedAndKeepsWhatSetWrote) {
  const auto file = project_file("retentive", panelsim_test::small_project(R"(
[[area]]
name = "R"
elements = 4
retentive = true
)"));
  // The state file lies beside the project file and takes its name from it: project.toml gives
  // project.state.sqlite.
  const std::string state = (file.parent_path() / "project.state.sqlite").string();
  const std::string run = "run " + file.string() + " paircopy --output " + (file.parent_path() / "out").string();

  const Outcome first = panelsim(run + " --set R:1=7");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("retentive: R not stored in " + state + " yet: initial values from the project file\n"),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("retentive: --set R:1=7: area 'R' is retentive, so the value is saved with the state after the run\n"),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("retentive: saved to " + state + " after the last run (the state after 1 completed run)\n"),
            std::string::npos)
      << first.output;

  // The value that --set wrote is part of the state, as an operator's entry would be.
  const Outcome second = panelsim(run + " --show R:1");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("retentive: loaded R from " + state + " (the state after 1 completed run)\n"),
            std::string::npos)
      << second.output;
  // This run has no --set, so the 7 can only have come from the stored state.
  EXPECT_NE(second.output.find("  R[1]: 7 (0x7)\n"), std::string::npos) << second.output;
  // The count of completed runs is stored with the state and goes on from there: 1 loaded, plus
  // this run, makes 2.
  EXPECT_NE(second.output.find("(the state after 2 completed runs)"), std::string::npos) << second.output;

  // A project without retentive areas says nothing about a state.
  const auto plain = project_file("plain", panelsim_test::small_project());
  const Outcome none = panelsim("run " + plain.string() + " paircopy --output " + (plain.parent_path() / "out").string());
  // The word is searched for in the whole output, paths included, so the project's directory must
  // not have "retentive" in its name.
  EXPECT_EQ(none.output.find("retentive"), std::string::npos) << none.output;
}

TEST(RunReport, TheDemoWritesItsOutputUnderBuild) {
  // The README's commands run the demo project without --output: nothing may land in the sources.
  const panelsim::Project demo = panelsim::load_project(DEMO_PROJECT);
  // weakly_canonical resolves the ".." parts and links without needing the whole path to exist, so
  // the demo need not have been run before.
  const auto output = std::filesystem::weakly_canonical(demo.dir / demo.output.dir);
  const auto build = std::filesystem::weakly_canonical(demo.dir / ".." / ".." / "build");
  // rfind from position 0 can match only at the start, which makes this a prefix test. The added
  // slash keeps a sibling such as build2 from passing as build.
  EXPECT_EQ(output.string().rfind(build.string() + "/", 0), 0u) << output << " is not under " << build;
}

}  // namespace
