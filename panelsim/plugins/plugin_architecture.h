#ifndef PANELSIM_PLUGINS_PLUGIN_ARCHITECTURE_H
#define PANELSIM_PLUGINS_PLUGIN_ARCHITECTURE_H

// Which machine and word size a plug-in file was built for, read from its ELF header before it
// is loaded, so that a plug-in of the other build is refused with the build to use instead of
// the loader's "wrong ELF class".

#include <filesystem>
#include <string>

#include "panelsim/project/project_file.h"

namespace panelsim {

// What this panelsim serves: "32-bit panel layout" or "64-bit host layout", and its machine.
std::string served_record_layout();

// Empty when the file at `path` is an ELF object of this build's machine and word size (or is
// no ELF file at all: the loader then says what it is). Otherwise what it is and which
// panelsim build runs it.
std::string plugin_architecture_problem(const std::filesystem::path& path);

// The same for the plug-ins of the project's macros, in `plugin_dir` (empty: the project's
// plug-in folder): "macro 'NAME' (PATH): cannot load the plug-in: ..." of the first that this
// build cannot load, which would fail every case and run of the project alike; empty when none.
std::string project_plugins_problem(const Project& project, const std::filesystem::path& plugin_dir);

// How messages name the plug-in of a macro: "macro 'NAME' (PATH)".
std::string plugin_place(const std::string& macro, const std::filesystem::path& path);
// "macro 'NAME' (PATH): cannot load the plug-in: WHY", as the loader and the check before the
// cases say it.
std::string plugin_load_failure(const std::string& macro, const std::filesystem::path& path, const std::string& why);

}  // namespace panelsim

#endif
