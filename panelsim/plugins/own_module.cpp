#include "panelsim/plugins/own_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace panelsim {
namespace {

struct ModuleFile {
  const char* what;        // for messages
  const char* file_name;   // beside the executable
  const char* build_path;  // where the build put it
};

// The file names and build paths come from the module targets (panelsim_own_module in
// panelsim/CMakeLists.txt).
ModuleFile module_file(OwnModule module) {
  switch (module) {
    case OwnModule::kJunitWriter:
      return {"the JUnit writer", PANELSIM_JUNIT_MODULE_FILE, PANELSIM_JUNIT_MODULE_BUILD_PATH};
    case OwnModule::kServe:
      return {"the serve module", PANELSIM_SERVE_MODULE_FILE, PANELSIM_SERVE_MODULE_BUILD_PATH};
  }
  return {"an unknown module", "", ""};
}

constexpr const char* kEntry = "panelsim_module_entry";

}  // namespace

void* own_module_entry(OwnModule module, std::string* problem) {
  const ModuleFile file = module_file(module);
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path() / file.file_name);
  if (file.build_path[0] != '\0') candidates.emplace_back(file.build_path);
  std::string tried;
  const auto note = [&tried](const std::filesystem::path& path, const std::string& why) {
    tried += (tried.empty() ? "" : ", ") + path.string() + " (" + why + ")";
  };
  for (const std::filesystem::path& path : candidates) {
    if (!std::filesystem::exists(path, ec)) {
      note(path, "missing");
      continue;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      note(path, why != nullptr ? why : "cannot load");
      continue;
    }
    if (void* found = dlsym(handle, kEntry)) return found;
    note(path, std::string("no ") + kEntry);
  }
  *problem = std::string(file.what) + " " + file.file_name + " could not be loaded: " + tried;
  return nullptr;
}

}  // namespace panelsim
