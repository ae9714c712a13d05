#ifndef PANELSIM_CLI_TAKEN_NAMES_H
#define PANELSIM_CLI_TAKEN_NAMES_H

// Names a new macro may not take: the targets of the toolkit's build, collected when it was
// configured (cmake/TakenNames.cmake), since a macro's name becomes its plug-in's target.

#include <string>

namespace panelsim {

bool is_taken_name(const std::string& name);

}  // namespace panelsim

#endif
