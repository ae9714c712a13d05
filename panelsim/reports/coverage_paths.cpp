/*
 * Finds the source folder behind a CMake build and rewrites a gcovr JSON report in place; both
 * resolve links with weakly_canonical, so the resulting paths can share a common root.
 */
#include "panelsim/reports/coverage_paths.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace panelsim::scenario {

namespace fs = std::filesystem;

fs::path project_of_build(const fs::path& target_folder) {
  static const std::string kHome = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (fs::path folder = target_folder; !folder.empty(); folder = folder.parent_path()) {
    std::ifstream cache(folder / "CMakeCache.txt");
    for (std::string line; cache && std::getline(cache, line);) {
      if (line.rfind(kHome, 0) != 0) continue;
      std::error_code ec;
      const fs::path home = fs::weakly_canonical(line.substr(kHome.size()), ec);
      return ec ? fs::path() : home;
    }
    // The first cache that opens ends the climb, even without the wanted entry. The root needs its
    // own check because its parent is itself, so the folder never becomes empty.
    if (cache.is_open() || folder == folder.root_path()) break;  // the build's top, or no build
  }
  return {};
}

std::string name_sources_by_their_files(const fs::path& json) {
  nlohmann::json report;
  try {
    std::ifstream in(json);
    report = nlohmann::json::parse(in);
    for (nlohmann::json& file : report.at("files")) {
      std::error_code ec;
      const fs::path own = fs::weakly_canonical(file.at("file").get<std::string>(), ec);
      // A name that cannot be resolved stays as gcovr wrote it.
      if (!ec) file["file"] = own.string();
    }
  } catch (const nlohmann::json::exception& error) {
    return "cannot read gcovr's " + json.string() + ": " + error.what();
  }
  std::ofstream out(json, std::ios::trunc);
  out << report.dump();
  // Closing flushes the buffer, so the test below also catches a late write failure.
  out.close();
  if (!out) return "cannot write " + json.string();
  return "";
}

}  // namespace panelsim::scenario
