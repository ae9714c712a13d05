#ifndef PANELSIM_MACRO_DIRECTORY_H
#define PANELSIM_MACRO_DIRECTORY_H

// The project's macros as the runtime serves them: each loaded plug-in with its variables bound
// to register areas. Looked up by macro ID on every variable request, so the lookups avoid
// building strings.

#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/plugins/plugin_loader.h"
#include "panelsim/registers/register_bank.h"

namespace panelsim {

struct BoundVariable {
  std::string name;
  RegisterArea* area = nullptr;
  uint32_t first = 0;   // first element of the area
  uint32_t length = 0;  // elements
};

struct RuntimeMacro {
  std::string name;
  const LoadedPlugin* plugin = nullptr;
  std::vector<BoundVariable> variables;

  // Returns nullptr when the macro binds no variable of that name. Inline: every variable
  // request looks its variable up.
  const BoundVariable* find_variable(const char* variable) const {
    for (const BoundVariable& bound : variables) {
      if (same_text(bound.name.c_str(), variable)) return &bound;
    }
    return nullptr;
  }
};

class MacroDirectory {
 public:
  // The macros must not move after lookups have started; add them all first.
  void add(RuntimeMacro macro) { macros_.push_back(std::move(macro)); }
  std::vector<RuntimeMacro>& macros() { return macros_; }
  const std::vector<RuntimeMacro>& macros() const { return macros_; }

  // By the ID text; `id` is usually a plug-in's own macroID pointer, which is found without
  // comparing text. Returns nullptr for an unknown ID.
  const RuntimeMacro* find_by_id(const char* id) const {
    // A plug-in's macroID lies in its read-only data: the same address means the same text.
    for (const RuntimeMacro& macro : macros_) {
      if (macro.plugin->id == id) return &macro;
    }
    return find_by_id_text(id);
  }
  const RuntimeMacro* find_by_name(const std::string& name) const;

 private:
  const RuntimeMacro* find_by_id_text(const char* id) const;
  std::vector<RuntimeMacro> macros_;
};

}  // namespace panelsim

#endif
