// The names that the coverage report gives the sources: the project of the build that counted a
// plug-in, and each file by its own path, never by a build's link to it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "panelsim/reports/coverage_paths.h"

namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::weakly_canonical(fs::path(COVERAGE_TEST_SCRATCH) / ("paths_" + name));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(CoveragePaths, TheProjectOfABuildIsTheSourceFolderOfItsNearestCache) {
  const fs::path dir = fresh_dir("project");
  fs::create_directories(dir / "project");
  fs::create_directories(dir / "builds" / "native" / "macros" / "x" / "CMakeFiles" / "x.dir");
  // An enclosing folder's cache is another build's: the nearest one is the plug-in's.
  std::ofstream(dir / "CMakeCache.txt") << "CMAKE_HOME_DIRECTORY:INTERNAL=/elsewhere\n";
  std::ofstream(dir / "builds" / "native" / "CMakeCache.txt")
      << "# This is the CMakeCache file.\nCMAKE_BUILD_TYPE:STRING=Debug\n"
      << "CMAKE_HOME_DIRECTORY:INTERNAL=" << (dir / "builds" / ".." / "project").string() << "\n";
  EXPECT_EQ(panelsim::scenario::project_of_build(dir / "builds" / "native" / "macros" / "x" / "CMakeFiles" / "x.dir"),
            dir / "project");
  // A cache that names no source folder, and none at all, give no project.
  std::ofstream(dir / "builds" / "native" / "CMakeCache.txt") << "CMAKE_BUILD_TYPE:STRING=Debug\n";
  EXPECT_EQ(panelsim::scenario::project_of_build(dir / "builds" / "native" / "macros"), fs::path());
  EXPECT_EQ(panelsim::scenario::project_of_build("/"), fs::path());
}

// The toolkit's build reaches the shared headers of its macros through <build>/include/macros, a
// link to the sources: the report names the header itself.
TEST(CoveragePaths, SourcesReachedThroughALinkAreNamedByTheirFiles) {
  const fs::path dir = fresh_dir("links");
  fs::create_directories(dir / "project" / "macros" / "common");
  std::ofstream(dir / "project" / "macros" / "common" / "shared.h") << "\n";
  std::ofstream(dir / "project" / "macros" / "body.cpp") << "\n";
  fs::create_directories(dir / "project" / "build" / "include");
  fs::create_directory_symlink(dir / "project" / "macros", dir / "project" / "build" / "include" / "macros");
  const fs::path json = dir / "lines.json";
  std::ofstream(json) << R"({"gcovr/format_version": "0.3", "files": [)"
                      << R"({"file": ")" << (dir / "project" / "build" / "include" / "macros" / "common" / "shared.h").string()
                      << R"(", "lines": [{"line_number": 3, "count": 1}], "functions": []},)"
                      << R"({"file": ")" << (dir / "project" / "macros" / "body.cpp").string()
                      << R"(", "lines": [], "functions": []}]})";
  ASSERT_EQ(panelsim::scenario::name_sources_by_their_files(json), "");
  std::ifstream in(json);
  std::stringstream text;
  text << in.rdbuf();
  const std::string names = text.str();
  EXPECT_NE(names.find("\"file\":\"" + (dir / "project" / "macros" / "common" / "shared.h").string() + "\""),
            std::string::npos) << names;
  EXPECT_NE(names.find("\"file\":\"" + (dir / "project" / "macros" / "body.cpp").string() + "\""), std::string::npos)
      << names;
  EXPECT_EQ(names.find("build/include"), std::string::npos) << names;
  EXPECT_NE(names.find("\"line_number\":3"), std::string::npos) << names;  // the counts stay

  std::ofstream(json) << "{\"files\": [";
  EXPECT_NE(panelsim::scenario::name_sources_by_their_files(json).find("cannot read gcovr's " + json.string()),
            std::string::npos);
}

}  // namespace
