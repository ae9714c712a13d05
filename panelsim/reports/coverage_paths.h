#ifndef PANELSIM_REPORTS_COVERAGE_PATHS_H
#define PANELSIM_REPORTS_COVERAGE_PATHS_H

// The names that the coverage report gives the macros' sources, so that a CI server maps them to
// the repository: each by its path relative to the root of the project whose build counted it
// (the toolkit's for its macros, a project's own for its macros), the file itself, never a
// build's link to it (the toolkit's build reaches the macros' shared headers through
// <build>/include/macros).

#include <filesystem>
#include <string>

namespace panelsim::scenario {

// The source folder of the CMake build that made the objects of `target_folder`
// (<build>/.../CMakeFiles/<target>.dir): the CMAKE_HOME_DIRECTORY of the CMakeCache.txt of the
// nearest folder above it that holds one, links resolved; empty when none does.
std::filesystem::path project_of_build(const std::filesystem::path& target_folder);

// Rewrites the file names of gcovr's JSON report `json` (--json) to the files' own paths, links
// resolved. Returns what went wrong, or "".
std::string name_sources_by_their_files(const std::filesystem::path& json);

}  // namespace panelsim::scenario

#endif
