/*
 * Finds one of panelsim's own modules in the executable's folder, opens it with dlopen and returns
 * the address of its entry function. Failures go through one lambda that fills in the problem text
 * and gives null, so a caller has only the pointer to check.
 */
#include "panelsim/plugins/own_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace panelsim {
namespace {

struct ModuleFile {
  const char* what;       // for messages
  const char* file_name;  // beside the executable
};

// The file names come from the module targets (panelsim_own_module in panelsim/CMakeLists.txt).
ModuleFile module_file(OwnModule module) {
  switch (module) {
    case OwnModule::kJunitWriter:
      return {"the JUnit writer", PANELSIM_JUNIT_MODULE_FILE};
    case OwnModule::kServe:
      return {"the serve module", PANELSIM_SERVE_MODULE_FILE};
    case OwnModule::kReplay:
      return {"the replay module", PANELSIM_REPLAY_MODULE_FILE};
  }
  return {"an unknown module", ""};
}

}  // namespace

void* own_module_entry(OwnModule module, std::string* problem) {
  const ModuleFile file = module_file(module);
  const auto fail = [&](const std::string& why) -> void* {
    *problem = std::string(file.what) + " could not be loaded: " + why;
    return nullptr;
  };
  std::error_code ec;
  // The link leads to the running binary itself, so the folder depends neither on the working
  // directory nor on how panelsim was called.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("/proc/self/exe: " + ec.message());
  const std::filesystem::path path = self.parent_path() / file.file_name;
  // An error while checking also gives false and is reported as a missing file.
  if (!std::filesystem::exists(path, ec)) return fail(path.string() + " is missing");
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, which must not reach a std::string.
    const char* why = dlerror();
    return fail(why != nullptr ? why : path.string() + " cannot be loaded");
  }
  void* found = dlsym(handle, kOwnModuleEntry);
  return found != nullptr ? found : fail(path.string() + " has no " + kOwnModuleEntry);
}

}  // namespace panelsim
