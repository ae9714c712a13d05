#ifndef PANELSIM_NEW_MACRO_H
#define PANELSIM_NEW_MACRO_H

// "panelsim new-macro NAME": a new macro folder <macros>/NAME with a CMakeLists.txt that builds
// the plug-in with a fresh version-4 macro ID, and a body that returns at once. The build picks
// the folder up on its next run (macros/CMakeLists.txt adds every folder with a CMakeLists.txt).

#include <filesystem>
#include <string>

namespace panelsim {

struct NewMacro {
  std::filesystem::path folder;
  std::string id;
};

// Throws std::runtime_error for a name that is not [a-z][a-z0-9_]* (at most 64 characters), a
// name that is taken (taken_names.h) or a folder that already exists.
NewMacro create_macro_folder(const std::filesystem::path& macros_dir, const std::string& name,
                             bool sub_macro);

}  // namespace panelsim

#endif
