/*
 * Linear searches over macros_: the text comparison that find_by_id falls back on when no ID
 * pointer matches, and the lookup by name; the first match wins.
 */
#include "panelsim/plugins/macro_directory.h"

#include <cstring>

namespace panelsim {

const RuntimeMacro* MacroDirectory::find_by_id_text(const char* id) const {
  for (const RuntimeMacro& macro : macros_) {
    if (std::strcmp(macro.plugin->id, id) == 0) return &macro;
  }
  return nullptr;
}

const RuntimeMacro* MacroDirectory::find_by_name(const std::string& name) const {
  for (const RuntimeMacro& macro : macros_) {
    if (macro.name == name) return &macro;
  }
  return nullptr;
}

}  // namespace panelsim
