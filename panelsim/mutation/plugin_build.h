#ifndef PANELSIM_MUTATION_PLUGIN_BUILD_H
#define PANELSIM_MUTATION_PLUGIN_BUILD_H

// How a CMake build made a macro's plug-in: the compile command of each of its own sources (from
// the build's compile_commands.json) and the link command of the plug-in (CMakeFiles/<target>.dir/
// link.txt of a Makefile build), so that a mutant is compiled and linked exactly as the plug-in was.

#include <filesystem>
#include <string>
#include <vector>

namespace panelsim::mutation {

struct SourceCompile {
  std::filesystem::path source;      // absolute
  std::filesystem::path directory;   // where the command runs
  std::vector<std::string> args;     // the whole command, compiler first
  std::filesystem::path object;      // absolute
};

struct PluginBuild {
  std::string target;                     // the plug-in's file name without .so
  std::vector<SourceCompile> sources;     // its own sources, not the library's nor generated ones
  std::filesystem::path link_directory;   // where the link command runs
  std::vector<std::string> link_args;
  std::filesystem::path plugin;           // the linked plug-in, absolute
};

// A build folder's compile commands.
struct BuildFolder {
  std::filesystem::path path;          // absolute
  std::vector<SourceCompile> compiles; // every entry of compile_commands.json
};

// Reads the build folder. Throws std::runtime_error saying what is wrong (no CMake build, not a
// Makefile build, no compile commands).
BuildFolder read_build_folder(const std::filesystem::path& build);

// The plug-in `target` of the build. Throws std::runtime_error saying what is wrong (no sources
// for the target, sources that do not count, no link command).
PluginBuild read_plugin_build(const BuildFolder& build, const std::string& target);

// `compile` writing `object` from `source` instead, run in another folder (`source` and `object`
// relative to it, so that the names the object records are those of any such folder), nothing
// else of the build touched (no dependency file). The build's relative paths are made absolute,
// quoted includes still find the original's folder first, and a fixed seed makes two compiles of
// equal code equal objects.
std::vector<std::string> compile_elsewhere(const SourceCompile& compile, const std::filesystem::path& source,
                                           const std::filesystem::path& object);

// The compile arguments as the points program takes them: neither the compiler nor the source,
// output and dependency arguments.
std::vector<std::string> parser_arguments(const SourceCompile& compile);

// The plug-in's link command with `object` in place of `replaced`'s and the plug-in written to
// `plugin`.
std::vector<std::string> link_elsewhere(const PluginBuild& build, const SourceCompile& replaced,
                                        const std::filesystem::path& object, const std::filesystem::path& plugin);

}  // namespace panelsim::mutation

#endif
