// `panelsim test --coverage` as a user runs it: the figures and the Cobertura XML of a macro whose
// branches are known, what a contained crash and a process that dies add to the counts, and
// what is refused.
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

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

}  // namespace
