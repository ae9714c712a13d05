/*
 * Finds a command's index by scanning kCommands in order, comparing names with case significant.
 */
#include "panelsim/commands/command_catalog.h"

#include <cstring>

namespace panelsim {

int command_index(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kCommandCount; ++i) {
    if (std::strcmp(kCommands[i].name, name) == 0) return i;
  }
  return -1;
}

}  // namespace panelsim
