#ifndef PANELSIM_MUTATION_PLUGIN_BUILD_H
#define PANELSIM_MUTATION_PLUGIN_BUILD_H

// How a CMake build made a macro's plug-in: the compile command of each of its own sources (from
// the build's compile_commands.json) and the link command of the plug-in (CMakeFiles/<target>.dir/
// link.txt of a Makefile build), so that a mutant is compiled and linked exactly as the plug-in was.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace panelsim::mutation {

struct SourceCompile {
  std::filesystem::path source;      // absolute
  std::filesystem::path directory;   // where the command runs
  std::vector<std::string> args;     // the whole command, compiler first
  std::filesystem::path object;      // absolute
};

// A header of the macro's own that its sources include: one of the project's folder of macros
// (the project's top folder that holds the plug-in's sources), never macro_runtime's, the
// system's or the build's.
struct OwnHeader {
  std::filesystem::path file;                   // its real path
  std::vector<size_t> sources;                  // into PluginBuild::sources: those that include it
  // Where a mutated copy goes so that the includes find it first: its path under each include
  // folder of the compile (-I, -iquote) it was found under, as the dependency file names it.
  std::vector<std::filesystem::path> include_paths;
};

struct PluginBuild {
  std::string target;                     // the plug-in's file name without .so
  std::vector<SourceCompile> sources;     // its own sources, not the library's nor generated ones
  std::vector<OwnHeader> headers;         // its own headers, in the order the sources include them
  std::filesystem::path link_directory;   // where the link command runs
  std::vector<std::string> link_args;
  std::filesystem::path plugin;           // the linked plug-in, absolute
};

// A build folder's compile commands.
struct BuildFolder {
  std::filesystem::path path;          // absolute
  std::filesystem::path project;       // the project's source folder (CMAKE_HOME_DIRECTORY)
  std::vector<SourceCompile> compiles; // every entry of compile_commands.json
};

// Reads the build folder. Throws std::runtime_error saying what is wrong (no CMake build, not a
// Makefile build, no compile commands).
BuildFolder read_build_folder(const std::filesystem::path& build);

// The target of the build that links the plug-in `file_name` (paircopy.so): the one whose link
// command writes a file of that name; of several (a counting copy built beside the shipped one),
// the one whose sources count. The file name without .so when none does (read_plugin_build then
// says what is missing).
std::string plugin_target(const BuildFolder& build, const std::string& file_name);

// The plug-in `target` of the build, its own headers read from its objects' dependency files
// (<object>.d). Throws std::runtime_error saying what is wrong (no sources for the target, sources
// that do not count, no dependency file, no link command).
PluginBuild read_plugin_build(const BuildFolder& build, const std::string& target);

// `compile` writing `object` from `source` instead, run in another folder (`source` and `object`
// relative to it, so that the names the object records are those of any such folder), nothing
// else of the build touched (no dependency file). The build's relative paths are made absolute,
// quoted includes still find the original's folder first, and a fixed seed makes two compiles of
// equal code equal objects. `first_includes` are searched before every include folder of the
// build (a mutated header's copies).
std::vector<std::string> compile_elsewhere(const SourceCompile& compile, const std::filesystem::path& source,
                                           const std::filesystem::path& object,
                                           const std::vector<std::filesystem::path>& first_includes = {});

// The compile arguments as the points program takes them: neither the compiler nor the source,
// output and dependency arguments.
std::vector<std::string> parser_arguments(const SourceCompile& compile);

// The plug-in's link command with objects in place of the build's (`replaced`: the build's
// object -> its replacement) and the plug-in written to `plugin`.
std::vector<std::string> link_elsewhere(const PluginBuild& build,
                                        const std::map<std::filesystem::path, std::filesystem::path>& replaced,
                                        const std::filesystem::path& plugin);

}  // namespace panelsim::mutation

#endif
