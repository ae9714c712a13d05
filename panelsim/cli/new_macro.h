#ifndef PANELSIM_NEW_MACRO_H
#define PANELSIM_NEW_MACRO_H

// "panelsim new-macro NAME": a new macro folder <macros>/NAME with a CMakeLists.txt that builds
// the plug-in with a fresh version-4 macro ID and registers its scenarios with CTest, a body that
// returns at once, and a starter scenario (NAME.scenarios.toml, on a small project
// NAME.project.toml that binds the macro) that passes for that body. The build picks the folder
// up on its next run (add_macro_folders). In a folder that holds no project yet it starts one
// first: a CMakeLists.txt that builds every macro folder of macros/ against the installed package,
// and a README.md with the commands that build and test it. It writes nowhere else.

#include <filesystem>
#include <string>
#include <vector>

namespace panelsim {

// Where a new macro goes.
struct MacroPlace {
  std::filesystem::path macros_dir;   // the folder of macro folders
  std::filesystem::path project_dir;  // the project's folder, whose build makes the plug-ins
  bool new_project = false;           // start the project first
};

// The place for --macros-dir DIR (`macros_dir_option`, an existing folder, whose parent is the
// project's), or else for the folder `here` that new-macro runs in: its macros/ folder; or, when
// it holds neither a macros folder nor a CMakeLists.txt nor another folder (an empty folder, a
// fresh clone), a new project there. Throws std::runtime_error for any other folder, saying what
// to do.
MacroPlace place_new_macro(const std::filesystem::path& here, const std::string& macros_dir_option);

struct NewMacro {
  std::filesystem::path folder;
  std::string id;
  std::filesystem::path scenarios;                  // the starter scenario file
  std::vector<std::filesystem::path> project_files; // the files that started a new project
};

// Throws std::runtime_error for a name that is not [a-z][a-z0-9_]* (at most 64 characters), a
// name that is taken (taken_names.h), a folder that already exists, or files that cannot be
// written (then nothing is left of what it began). The starter project finds the plug-in in the
// project's build by a path relative to itself: build/native/plugins where the project builds
// with the presets' folders (the toolkit's tree), else build/plugins.
NewMacro create_macro_folder(const MacroPlace& place, const std::string& name, bool sub_macro);

// The commands that configure, build and test a project of macros, natively and for the panel,
// as its README.md gives them.
std::string project_commands();

}  // namespace panelsim

#endif
