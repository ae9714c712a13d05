// The survivors' page of a header that two macros include: each survivor says whose it is, as the
// same mutant of the same line can survive in one macro and in the other.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "panelsim/mutation/mutation_report.h"

namespace {

namespace fs = std::filesystem;
using namespace panelsim::mutation;

const fs::path kHeader = fs::path(MUTATION_TESTS_DIR) / "plugins" / "links_asked.h";

std::string page_of(const MutationRun& run) {
  const fs::path folder = fs::path(MUTATION_TEST_SCRATCH) / "report_page";
  fs::remove_all(folder);
  fs::create_directories(folder);
  EXPECT_EQ(write_reports(folder, run), "");
  std::ifstream in(folder / "mutants.html");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Mutant survivor(const std::string& macro) {
  Mutant m;
  m.macro = macro;
  m.header = 0;
  m.point.line = 8;
  m.point.column = 60;
  m.point.original = "0";
  m.point.mutated = "1";
  m.point.kind = "constant";
  m.point.function = "links_asked";
  m.result = MutantResult::kSurvived;
  return m;
}

TEST(MutationReport, ASharedHeadersSurvivorsSayWhoseTheyAre) {
  MutationRun run;
  for (const std::string macro : {"one", "two"}) {
    PluginBuild build;
    build.target = macro;
    build.sources.push_back({kHeader.parent_path() / (macro + ".cpp"), {}, {}, {}});
    build.headers.push_back({kHeader, {0}, {"links_asked.h"}});
    run.macros.push_back(macro);
    run.builds[macro] = build;
  }
  run.mutants = {survivor("one"), survivor("two")};
  const std::string shared = page_of(run);
  EXPECT_NE(shared.find("^ survived in one: 0 \u2192 1 (constant, in links_asked)"), std::string::npos) << shared;
  EXPECT_NE(shared.find("^ survived in two: 0 \u2192 1 (constant, in links_asked)"), std::string::npos) << shared;

  // A file of one macro's survivors only needs no name.
  run.mutants = {survivor("one")};
  const std::string alone = page_of(run);
  EXPECT_NE(alone.find("^ survived: 0 \u2192 1 (constant, in links_asked)"), std::string::npos) << alone;
}

}  // namespace
