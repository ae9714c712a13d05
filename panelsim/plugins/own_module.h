#ifndef PANELSIM_PLUGINS_OWN_MODULE_H
#define PANELSIM_PLUGINS_OWN_MODULE_H

// panelsim's own modules (the JUnit writer, the serve and replay commands): parts that only some commands
// need, so that no other start of panelsim loads their libraries. A module holds its own layer
// only and takes the rest of panelsim from the running executable, which exports its names for
// it: only panelsim loads them, from beside itself (/proc/self/exe: also the guest program under
// qemu-arm), where the build and the install put them.
//
// Each module exports one function, panelsim_module_entry (define it with
// PANELSIM_OWN_MODULE_ENTRY), which takes the record of the module's header; no exception leaves
// it. panelsim links its C++ runtime in and a module takes the shared one: an exception that
// panelsim's code throws into a module's frames is caught there (one unwinder, libgcc_s, and
// the exception's type matched by name), but a module must not rely on more of it.

#include <string>

#define PANELSIM_OWN_MODULE_ENTRY(record) \
  extern "C" __attribute__((visibility("default"))) void panelsim_module_entry(record)

namespace panelsim {

inline constexpr const char* kOwnModuleEntry = "panelsim_module_entry";

enum class OwnModule { kJunitWriter, kServe, kReplay };

// The module's entry point; the module stays loaded. Null, with `problem` naming the module and
// saying why, when it cannot be loaded.
void* own_module_entry(OwnModule module, std::string* problem);

// Hands `record` to the module's entry point; false, with `problem`, when it cannot be loaded.
template <typename Record>
bool call_own_module(OwnModule module, Record* record, std::string* problem) {
  void* const entry = own_module_entry(module, problem);
  if (entry == nullptr) return false;
  reinterpret_cast<void (*)(Record*)>(entry)(record);
  return true;
}

}  // namespace panelsim

#endif
