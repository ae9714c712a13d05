// A large scenario file is read in parts of cases (its TOML tree never whole in memory): the
// cases, their order and every position are those of the file, a part that does not read on its
// own (a header-like line inside a multi-line string) falls back to the whole file, and the memory
// a case costs stays small.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "panelsim/scenario/scenario_file.h"

namespace {

using panelsim::scenario::parse_scenario;
using panelsim::scenario::Scenario;
using panelsim::scenario::ScenarioError;

constexpr char kFile[] = "/suites/large.scenarios.toml";
constexpr int kLinesPerCase = 5;  // the empty line, the header and three keys

// Case i starts at line 2 + kLinesPerCase * i + 1 (its header); `extra` replaces case `at`'s
// expect line.
std::string suite(int cases, int at = -1, const std::string& extra = "") {
  std::string text = "project = \"demo.toml\"\n";
  for (int i = 0; i < cases; ++i) {
    text += "\n[[case]]\nname = \"case " + std::to_string(i) + "\"\nrun = { macro = \"paircopy\" }\n";
    text += i == at ? extra : "expect = { result = " + std::to_string(i % 7) + " }\n";
  }
  return text;
}

int header_line(int i) { return 3 + kLinesPerCase * i; }

std::string error_of(const std::string& text) {
  try {
    parse_scenario(text, kFile);
  } catch (const ScenarioError& error) {
    return error.what();
  }
  return "";
}

TEST(LargeSuiteFile, EveryCaseInFileOrderWithThePlacesOfTheFile) {
  const Scenario s = parse_scenario(suite(1000), kFile);
  ASSERT_EQ(s.cases.size(), 1000u);
  EXPECT_EQ(s.project, "/suites/demo.toml");
  for (const int i : {0, 255, 256, 257, 511, 512, 999}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.cases[i].name, "case " + std::to_string(i));
    EXPECT_EQ(s.cases[i].pos.str(), std::string(kFile) + ":" + std::to_string(header_line(i)) + ":1");
    EXPECT_EQ(*s.cases[i].expect.result, i % 7);
    EXPECT_EQ(s.cases[i].expect.result_pos.line, header_line(i) + 3);
  }
}

TEST(LargeSuiteFile, MistakesOfLaterCasesNameTheirPlace) {
  struct Mistake {
    const char* extra;
    int at;
    const char* message;  // after "file:line:column: "
  } const mistakes[] = {
      {"expect = { result = 0, colour = 1 }\n", 700, "unknown key"},
      {"expect = { result = \n", 300, ""},  // a parse error: the whole file's parser reports it
      {"[elsewhere]\nx = 1\n", 600, "unknown key"},  // outside the cases: judged on the whole file
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.extra);
    const std::string error = error_of(suite(800, m.at, m.extra));
    const std::string place = std::string(kFile) + ":" + std::to_string(header_line(m.at) + 3) + ":";
    EXPECT_EQ(error.substr(0, place.size()), place) << error;
    EXPECT_NE(error.find(m.message), std::string::npos) << error;
  }
  // A name taken in an earlier part.
  const std::string twice = error_of(suite(600, 590, "expect = {}\n") + "\n[[case]]\nname = \"case 3\"\nrun = { macro = \"paircopy\" }\n");
  EXPECT_NE(twice.find(":" + std::to_string(header_line(600) + 1) + ":"), std::string::npos) << twice;
  EXPECT_NE(twice.find("another case is named"), std::string::npos) << twice;
}

TEST(LargeSuiteFile, AHeaderLineInsideAMultiLineStringStaysText) {
  // Case 200's file holds 100 lines that read as headers: one of them falls where a part would start.
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "[[case]]\n";
  const std::string text =
      suite(400, 200, "given = { files = [{ path = \"s.toml\", text = \"\"\"\n" + lines + "\"\"\" }] }\n");
  const Scenario s = parse_scenario(text, kFile);
  ASSERT_EQ(s.cases.size(), 400u);
  ASSERT_EQ(s.cases[200].given.files.size(), 1u);
  EXPECT_EQ(s.cases[200].given.files[0].bytes, lines);
  EXPECT_EQ(s.cases[399].name, "case 399");
  EXPECT_EQ(s.cases[399].pos.line, header_line(399) + 101);  // the file: 102 lines for one
}

#if !defined(__SANITIZE_ADDRESS__)
// The peak memory that reading 10 000 cases adds, measured in a child of its own.
TEST(LargeSuiteFile, TenThousandCasesCostAtMostTwoKilobytesEach) {
  constexpr int kCases = 10000;
  const std::string text = suite(kCases);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const Scenario s = parse_scenario(text, kFile);
    ::getrusage(RUSAGE_SELF, &after);
    const long added_kb = after.ru_maxrss - before.ru_maxrss;
    ::_exit(s.cases.size() == kCases && added_kb * 1024 <= 2048L * kCases ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "more than 2 KB a case, or not every case";
}
#endif

}  // namespace
