#ifndef PANELSIM_TRIGGERS_TRIGGER_FILE_H
#define PANELSIM_TRIGGERS_TRIGGER_FILE_H

// The triggers of a project file, per macro ([macros.NAME] triggers = [...], docs/panelsim.md):
//   { on = "start" }
//   { on = "every", period_ms = 500 }
//   { on = "rising", at = "LW:800", bit = 0 }     also "falling", "edge"; no bit: the whole
//                                                  1- or 2-byte element, non-zero is 1
//   { on = "change", at = "LW:704-705" }          an element or a range
// Read once the plug-ins are loaded, since only they tell a sub-macro (never triggered) from a
// main macro. Every mistake throws ProjectError with the file's place and its usual wording.

#include <vector>

#include "panelsim/plugins/macro_directory.h"
#include "panelsim/project/project_file.h"
#include "panelsim/registers/register_bank.h"
#include "panelsim/triggers/trigger.h"

namespace panelsim::triggers {

// In the order of the file.
std::vector<Trigger> read_triggers(const Project& project, const RegisterBank& registers,
                                   const MacroDirectory& macros);

}  // namespace panelsim::triggers

#endif
