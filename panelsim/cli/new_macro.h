#ifndef PANELSIM_NEW_MACRO_H
#define PANELSIM_NEW_MACRO_H

// "panelsim new-macro NAME": a new macro folder <macros>/NAME with a CMakeLists.txt that builds
// the plug-in with a fresh version-4 macro ID, a body that returns at once, and a starter
// scenario (NAME.scenarios.toml, on a small project NAME.project.toml that binds the macro) that
// passes for that body. The build picks the folder up on its next run (macros/CMakeLists.txt adds
// every folder with a CMakeLists.txt).

#include <filesystem>
#include <string>

namespace panelsim {

struct NewMacro {
  std::filesystem::path folder;
  std::string id;
  std::filesystem::path scenarios;  // the starter scenario file
};

// Throws std::runtime_error for a name that is not [a-z][a-z0-9_]* (at most 64 characters), a
// name that is taken (taken_names.h) or a folder that already exists. `plugin_dir` is where the
// starter project looks for the plug-in.
NewMacro create_macro_folder(const std::filesystem::path& macros_dir, const std::string& name,
                             bool sub_macro, const std::filesystem::path& plugin_dir);

}  // namespace panelsim

#endif
