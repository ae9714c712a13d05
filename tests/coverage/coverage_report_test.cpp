// `panelsim test --coverage` as a user runs it: the figures and the Cobertura XML of a macro whose
// branches are known, what a contained crash and a process that dies add to the counts, and
// what is refused.
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace {

using panelsim_test::Outcome;
using panelsim_test::panelsim;

const std::filesystem::path kTests = COVERAGE_TESTS_DIR;
const std::filesystem::path kBranches = kTests / "plugins" / "test_coverage_branches.cpp";
const std::filesystem::path kCrash = kTests / "plugins" / "test_coverage_crash.cpp";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::filesystem::path fresh_dir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(COVERAGE_TEST_SCRATCH) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

Outcome run_with_coverage(const std::filesystem::path& file, const std::filesystem::path& dir,
                          const std::string& options = "") {
  return panelsim("test " + file.string() + " --plugin-dir " MACRO_PLUGIN_DIR " --output " + (dir / "cases").string() +
                  " --coverage " + (dir / "report").string() + " " + options);
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// PATH with `folder` first, for as long as it lives: a stand-in gcovr there is the one found.
class PathFirst {
 public:
  explicit PathFirst(const std::filesystem::path& folder) : saved_(std::getenv("PATH")) {
    ::setenv("PATH", (folder.string() + ":" + saved_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", saved_.c_str(), 1); }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;

 private:
  std::string saved_;
};

// The number of the line of `source` that holds `text`, so that the tests follow the sources.
int line_of(const std::filesystem::path& source, const std::string& text) {
  std::ifstream in(source);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  ADD_FAILURE() << source << " holds no line with " << text;
  return 0;
}

// The report's Cobertura XML, valid by the format's DTD, as the hits of each line of each file.
struct Cobertura {
  std::string problem;                                 // empty: it parsed and is valid
  std::map<std::string, std::map<int, long>> hits;    // by file name (as the report writes it)

  long at(const std::filesystem::path& source, int line) const {
    for (const auto& [file, lines] : hits) {
      if (ends_with(source.string(), file)) {
        const auto found = lines.find(line);
        return found == lines.end() ? -1 : found->second;
      }
    }
    return -2;  // the report does not name the file
  }
};

void collect_error(void* context, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  *static_cast<std::string*>(context) += text;
}

Cobertura read_cobertura(const std::filesystem::path& file) {
  Cobertura report;
  xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
  if (doc == nullptr) {
    report.problem = "not well-formed: " + file.string();
    return report;
  }
  const std::string dtd_file = (kTests / "cobertura-04.dtd").string();
  xmlDtdPtr dtd = xmlParseDTD(nullptr, reinterpret_cast<const xmlChar*>(dtd_file.c_str()));
  xmlValidCtxtPtr validation = xmlNewValidCtxt();
  validation->userData = &report.problem;
  validation->error = collect_error;
  validation->warning = collect_error;
  if (dtd == nullptr || !xmlValidateDtd(validation, doc, dtd)) report.problem += " (not valid by " + dtd_file + ")";
  xmlFreeValidCtxt(validation);
  if (dtd != nullptr) xmlFreeDtd(dtd);

  xmlXPathContextPtr xpath = xmlXPathNewContext(doc);
  xmlXPathObjectPtr lines = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//class/lines/line"), xpath);
  for (int i = 0; lines->nodesetval != nullptr && i < lines->nodesetval->nodeNr; ++i) {
    xmlNodePtr line = lines->nodesetval->nodeTab[i];
    auto attribute = [](xmlNodePtr node, const char* name) {
      xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
      std::string text = value ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      return text;
    };
    const std::string filename = attribute(line->parent->parent, "filename");
    report.hits[filename][std::stoi(attribute(line, "number"))] = std::stol(attribute(line, "hits"));
  }
  xmlXPathFreeObject(lines);
  xmlXPathFreeContext(xpath);
  xmlFreeDoc(doc);
  return report;
}

TEST(CoverageReport, OneWayLeavesTheOtherWaysLineAndABranchUncovered) {
  const std::filesystem::path dir = fresh_dir("one_way");
  const Outcome outcome = run_with_coverage(kTests / "one_way.scenarios.toml", dir);
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  // Five lines hold code (the function's head, the decision, the two ways, the return): four ran;
  // the decision's two branches: one taken. The crash macro was loaded, never run.
  EXPECT_NE(outcome.output.find("test_coverage_branches  lines  80.0 %  branches  50.0 %\n"), std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("test_coverage_crash     lines   0.0 %  branches   0.0 %\n"), std::string::npos)
      << outcome.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "report" / "index.html"));

  const Cobertura report = read_cobertura(dir / "report" / "cobertura.xml");
  EXPECT_EQ(report.problem, "");
  const int uncovered = line_of(kBranches, "the other way");
  EXPECT_EQ(report.at(kBranches, uncovered), 0);
  EXPECT_EQ(report.at(kBranches, line_of(kBranches, "the positive way")), 1);
  for (const auto& [file, lines] : report.hits) {
    if (!ends_with(kBranches.string(), file)) continue;
    for (const auto& [line, hits] : lines) {
      if (line != uncovered) {
        EXPECT_GT(hits, 0) << "line " << line;
      }
    }
  }
}

// -j 1: the first case and the contained crash share a process, which then ends; a run is
// stopped at its time limit; the process of the next case dies. The counts of the cases before
// and after reach the report.
TEST(CoverageReport, BothWaysCountAcrossACrashAndAProcessThatDies) {
  const std::filesystem::path dir = fresh_dir("both_ways");
  const Outcome outcome = run_with_coverage(kTests / "both_ways.scenarios.toml", dir, "-j 1");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("test_coverage_branches  lines 100.0 %  branches 100.0 %\n"), std::string::npos)
      << outcome.output;
  const Cobertura report = read_cobertura(dir / "report" / "cobertura.xml");
  EXPECT_EQ(report.problem, "");
  EXPECT_EQ(report.at(kBranches, line_of(kBranches, "the other way")), 1);
  // The contained crash counts up to the fault; the process that died wrote nothing of its case.
  // Under the sanitizers the fault ends the process too (their report, then abort).
#ifdef MACRO_SANITIZED
  EXPECT_EQ(report.at(kCrash, line_of(kCrash, "the contained crash")), 0);
#else
  EXPECT_EQ(report.at(kCrash, line_of(kCrash, "the contained crash")), 1);
#endif
  EXPECT_GT(report.at(kCrash, line_of(kCrash, "the run that is stopped")), 0);
  EXPECT_EQ(report.at(kCrash, line_of(kCrash, "the process that dies")), 0);
}

TEST(CoverageReport, PlugInsThatDoNotCountAreAnErrorAfterTheCases) {
#ifdef MACRO_EVERY_PLUGIN_COUNTS
  GTEST_SKIP() << "every plug-in of this build counts (MACRO_COVERAGE)";
#endif
  const std::filesystem::path dir = fresh_dir("not_counting");
  const std::filesystem::path file = dir / "probe.scenarios.toml";
  std::ofstream(file) << "project = \"" PROBE_PROJECT "\"\n"
                      << "[[case]]\nname = \"probe\"\nrun = { macro = \"test_scenario_probe\", arg = 0 }\n"
                      << "expect = { result = 5 }\n";
  const Outcome outcome = run_with_coverage(file, dir);
  EXPECT_EQ(outcome.status, 2) << outcome.output;
  EXPECT_NE(outcome.output.find("PASS  probe"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("the plug-ins of " MACRO_PLUGIN_DIR " are built without coverage (build them with "
                                "-DMACRO_COVERAGE=ON"),
            std::string::npos)
      << outcome.output;
}

// A case that cannot run (no plug-in in the folder) counts nothing: no report, and no blame on
// the build.
TEST(CoverageReport, CasesThatCouldNotRunLeaveNoReport) {
  const std::filesystem::path dir = fresh_dir("not_run");
  const Outcome outcome = panelsim("test " + (kTests / "one_way.scenarios.toml").string() + " --plugin-dir " +
                                   dir.string() + " --output " + (dir / "cases").string() + " --coverage " +
                                   (dir / "report").string());
  EXPECT_EQ(outcome.status, 1) << outcome.output;
  EXPECT_NE(outcome.output.find("ERROR a positive argument"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("panelsim test: --coverage: no case ran, so nothing was counted"), std::string::npos)
      << outcome.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "report" / "index.html"));
}

TEST(CoverageReport, NoGcovrIsAnErrorBeforeTheCases) {
#ifdef MACRO_PANELSIM_LAUNCHED
  GTEST_SKIP() << "the panel build's panelsim command is a script that needs PATH (qemu-arm, tools/panel-env)";
#endif
  const std::filesystem::path dir = fresh_dir("no_gcovr");
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", dir.c_str(), 1);  // a folder without gcovr
  const Outcome outcome = run_with_coverage(kTests / "one_way.scenarios.toml", dir);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(outcome.status, 2) << outcome.output;
  EXPECT_NE(outcome.output.find("panelsim test: --coverage needs gcovr, which is not on PATH"), std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("PASS"), std::string::npos) << outcome.output;
}

// A gcovr that is no Python program runs as it is, once a command line; when it fails, the report
// says so with what it printed, after the cases.
TEST(CoverageReport, AFailingGcovrIsReportedWithWhatItPrinted) {
#ifdef MACRO_PANELSIM_LAUNCHED
  GTEST_SKIP() << "the panel build's panelsim command is a script that needs PATH (qemu-arm, tools/panel-env)";
#endif
  const std::filesystem::path dir = fresh_dir("failing_gcovr");
  const std::filesystem::path fake = dir / "bin" / "gcovr";
  std::filesystem::create_directories(fake.parent_path());
  std::ofstream(fake) << "#!/bin/sh\necho \"gcovr here: cannot read the counts\"\nexit 3\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (fake.parent_path().string() + ":" + path).c_str(), 1);
  const Outcome outcome = run_with_coverage(kTests / "one_way.scenarios.toml", dir);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(outcome.status, 2) << outcome.output;
  EXPECT_NE(outcome.output.find("PASS"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("panelsim test: --coverage: gcovr failed (exit status 3, "), std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("):\ngcovr here: cannot read the counts\n"), std::string::npos) << outcome.output;
}

// A folder that holds files of the user's, and no report of panelsim's, is refused before the
// first case, and nothing in it changes: --coverage . or --coverage docs lost such files.
TEST(CoverageReport, AFolderWithFilesOfItsOwnIsRefusedAndKeepsThem) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // path in the folder, text
    const char* named;                                       // what the message lists
  } rows[] = {
      {"a page of its own", {{"index.html", "<p>my page</p>\n"}}, "(index.html)"},
      {"a report's names and more", {{"cobertura.xml", "<mine/>\n"}, {"notes.txt", "n\n"}, {"a.txt", "a\n"},
                                     {"b.txt", "b\n"}}, "(a.txt, b.txt, cobertura.xml, ...)"},
      {"a counts folder without panelsim's logs", {{"counts/tally.csv", "1,2\n"}, {"index.html", "<p/>\n"}},
       "(counts, index.html)"},
  };
  for (const auto& row : rows) {
    const std::filesystem::path dir = fresh_dir("users_folder");
    for (const auto& [path, text] : row.files) {
      std::filesystem::create_directories((dir / "report" / path).parent_path());
      std::ofstream(dir / "report" / path) << text;
    }
    const Outcome outcome = run_with_coverage(kTests / "one_way.scenarios.toml", dir);
    EXPECT_EQ(outcome.status, 2) << row.what << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find("panelsim test: --coverage " + (dir / "report").string() +
                                  ": the folder holds files of its own " + row.named +
                                  " and no mark of an earlier coverage report (.panelsim-coverage); name an empty "
                                  "or new folder\n"),
              std::string::npos)
        << row.what << "\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("PASS"), std::string::npos) << row.what << "\n" << outcome.output;
    size_t entries = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir / "report");
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      entries += it->is_regular_file();
    }
    EXPECT_EQ(entries, row.files.size()) << row.what;
    for (const auto& [path, text] : row.files) EXPECT_EQ(read_text(dir / "report" / path), text) << row.what << ": " << path;
  }
  // --coverage . names the folder it means.
  const std::filesystem::path dir = fresh_dir("users_folder");
  std::ofstream(dir / "index.html") << "<p>my page</p>\n";
  const Outcome here = panelsim("test " + (kTests / "one_way.scenarios.toml").string() + " --plugin-dir " MACRO_PLUGIN_DIR
                                " --output " + (dir / "cases").string() + " --coverage " + (dir / ".").string());
  EXPECT_EQ(here.status, 2) << here.output;
  EXPECT_NE(here.output.find("panelsim test: --coverage " + dir.string() + ": the folder holds files of its own "
                             "(index.html)"),
            std::string::npos)
      << here.output;
  EXPECT_EQ(read_text(dir / "index.html"), "<p>my page</p>\n");
}

// The folder of an earlier report is taken again: marked, or as a panelsim before the mark left
// it (its report files beside the logs in counts/). What the user put beside the report stays.
TEST(CoverageReport, AnEarlierReportsFolderIsTakenAgain) {
  const std::filesystem::path dir = fresh_dir("again");
  ASSERT_EQ(run_with_coverage(kTests / "one_way.scenarios.toml", dir).status, 0);
  ASSERT_TRUE(std::filesystem::exists(dir / "report" / ".panelsim-coverage"));
  std::ofstream(dir / "report" / "README.txt") << "the nightly coverage\n";
  std::filesystem::remove(dir / "report" / "index.html");
  const Outcome again = run_with_coverage(kTests / "both_ways.scenarios.toml", dir, "-j 1");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("test_coverage_branches  lines 100.0 %"), std::string::npos) << again.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "report" / "index.html"));
  EXPECT_EQ(read_text(dir / "report" / "README.txt"), "the nightly coverage\n");

  std::filesystem::remove(dir / "report" / "README.txt");
  std::filesystem::remove(dir / "report" / ".panelsim-coverage");  // as a report from before the mark
  const Outcome unmarked = run_with_coverage(kTests / "one_way.scenarios.toml", dir);
  EXPECT_EQ(unmarked.status, 0) << unmarked.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "report" / ".panelsim-coverage"));
}

// A stand-in gcovr that never returns: a script, and a Python program as Debian's gcovr is,
// whose run is forked from the interpreter that waited with it loaded. Each starts a process of
// its own; at the bound panelsim ends them all and says so.
struct HangingGcovr {
  std::filesystem::path bin;       // holds the gcovr
  std::filesystem::path python;    // for PYTHONPATH: a gcovr module whose main never returns
  std::filesystem::path sleepers;  // a pid a line, of what the stand-in started
};

// `sleepers`: a file, or a FIFO whose reader then knows that gcovr runs.
HangingGcovr hanging_gcovr(const std::filesystem::path& dir, bool python, const std::filesystem::path& sleepers) {
  HangingGcovr made{dir / "bin", dir / "python", sleepers};
  std::filesystem::create_directories(made.bin);
  std::filesystem::create_directories(made.python / "gcovr");
  if (python) {
    std::ofstream(made.bin / "gcovr") << "#!/usr/bin/python3\nimport sys\nsys.exit(9)\n";
    std::ofstream(made.python / "gcovr" / "__init__.py");
    std::ofstream(made.python / "gcovr" / "__main__.py")
        << "import subprocess\n"
        << "def main(arguments):\n"
        << "    sleeper = subprocess.Popen(['sleep', '1000'])\n"
        << "    with open('" << made.sleepers.string() << "', 'a') as out:\n"
        << "        out.write(str(sleeper.pid) + '\\n')\n"
        << "    sleeper.wait()\n";
  } else {
    std::ofstream(made.bin / "gcovr") << "#!/bin/sh\nsleep 1000 &\necho $! >> '" << made.sleepers.string()
                                       << "'\nwait\n";
  }
  std::filesystem::permissions(made.bin / "gcovr", std::filesystem::perms::owner_all);
  return made;
}

// Gone, or a zombie that nobody reaped: it runs no more.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
}

// A process sent SIGKILL ends once the system next runs it: on a loaded machine that can be a
// moment after the sender has moved on, so it is given a second.
bool ended(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!gone(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // /proc offers nothing to wait on
  }
  return true;
}

void expect_sleepers_ended(const HangingGcovr& gcovr, const std::string& what) {
  std::ifstream in(gcovr.sleepers);
  for (pid_t pid; in >> pid;) EXPECT_TRUE(ended(pid)) << what << ": pid " << pid << " still runs";
}

TEST(CoverageReport, AGcovrThatNeverReturnsIsEndedAtTheBound) {
#ifdef MACRO_PANELSIM_LAUNCHED
  GTEST_SKIP() << "the panel build's panelsim command is a script that needs PATH (qemu-arm, tools/panel-env)";
#endif
  for (const bool python : {false, true}) {
    const std::string what = python ? "a Python gcovr" : "a gcovr script";
    const std::filesystem::path dir = fresh_dir("hanging_gcovr");
    const HangingGcovr gcovr = hanging_gcovr(dir, python, dir / "sleepers");
    const PathFirst path(gcovr.bin);
    ::setenv("PYTHONPATH", gcovr.python.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run_with_coverage(kTests / "one_way.scenarios.toml", dir, "--coverage-timeout 1s");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::unsetenv("PYTHONPATH");
    EXPECT_EQ(outcome.status, 2) << what << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find("PASS  a positive argument"), std::string::npos) << what << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find("panelsim test: --coverage: gcovr did not finish within 1s (the bound of "
                                  "--coverage-timeout), and was ended (what it printed: the logs in " +
                                  (dir / "report" / "counts").string() + ")\n"),
              std::string::npos)
        << what << "\n" << outcome.output;
    EXPECT_LT(seconds, 10) << what;
    EXPECT_TRUE(std::filesystem::exists(gcovr.sleepers)) << what << ": the stand-in did not run";
    expect_sleepers_ended(gcovr, what);
  }
}

// Ctrl-C while gcovr writes the report: gcovr runs in a process group of its own, out of the
// terminal's reach, and panelsim ends it.
TEST(CoverageReport, AnInterruptEndsGcovr) {
#ifdef MACRO_PANELSIM_LAUNCHED
  GTEST_SKIP() << "the panel build's panelsim command is a script that needs PATH (qemu-arm, tools/panel-env)";
#endif
  const std::filesystem::path dir = fresh_dir("interrupted_gcovr");
  const HangingGcovr gcovr = hanging_gcovr(dir, true, dir / "sleepers.fifo");
  ASSERT_EQ(::mkfifo(gcovr.sleepers.c_str(), 0600), 0);
  const PathFirst path(gcovr.bin);
  ::setenv("PYTHONPATH", gcovr.python.c_str(), 1);
  const panelsim_test::StartedPanelsim started = panelsim_test::start_panelsim(
      {"test", (kTests / "one_way.scenarios.toml").string(), "--plugin-dir", MACRO_PLUGIN_DIR, "--output",
       (dir / "cases").string(), "--coverage", (dir / "report").string()},
      true);
  ::unsetenv("PYTHONPATH");
  ASSERT_GT(started.pid, 0);
  // Once a run of gcovr has started its process (it opens the FIFO, and says its pid), SIGINT.
  std::ifstream sleepers(gcovr.sleepers);
  pid_t sleeper = -1;
  ASSERT_TRUE(sleepers >> sleeper);
  ::kill(started.pid, SIGINT);
  std::string output;
  char chunk[4096];
  for (ssize_t n; (n = ::read(started.output, chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<size_t>(n));
  ::close(started.output);
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  EXPECT_NE(output.find("1 passed, 0 failed\n"), std::string::npos) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status << "\n" << output;
  EXPECT_NE(output.find("panelsim test: --coverage: gcovr was stopped by SIGINT, and was ended"), std::string::npos)
      << output;
  EXPECT_TRUE(ended(sleeper)) << "pid " << sleeper << " still runs";
  for (; sleepers >> sleeper;) EXPECT_TRUE(ended(sleeper)) << "pid " << sleeper << " still runs";
}

}  // namespace
