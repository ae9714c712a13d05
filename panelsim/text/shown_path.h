#ifndef PANELSIM_TEXT_SHOWN_PATH_H
#define PANELSIM_TEXT_SHOWN_PATH_H

// A path as messages show it: without its "." steps and the "folder/.." pairs that a relative
// setting adds (examples/demo/../../build/frames is build/frames), so that the user reads the
// folder where the file is. A ".." after a symbolic link stays: there it leads out of the link's
// target, not back to the link's folder, and taking the pair out would name another file.

#include <filesystem>
#include <string>

namespace panelsim {

std::string shown_path(const std::filesystem::path& path);

}  // namespace panelsim

#endif
