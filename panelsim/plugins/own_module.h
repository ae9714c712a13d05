#ifndef PANELSIM_PLUGINS_OWN_MODULE_H
#define PANELSIM_PLUGINS_OWN_MODULE_H

// panelsim's own modules (the JUnit writer, the serve command): parts that only some commands
// need, so that no other start of panelsim loads their libraries. A module lies beside the
// executable (/proc/self/exe: also the guest program under qemu-arm); programs of the build tree
// that are not panelsim find it where the build put it.

#include <string>

namespace panelsim {

// The address of `entry` in the module `file_name`, looked for beside the executable and then at
// `build_path` (may be empty); the module stays loaded. Null, with `problem` saying what each
// place gave, when none of them loads.
void* load_own_module_entry(const std::string& file_name, const std::string& build_path, const char* entry,
                            std::string* problem);

}  // namespace panelsim

#endif
