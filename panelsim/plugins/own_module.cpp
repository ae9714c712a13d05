/*
 * Tries candidate paths in order and returns the first entry found with dlopen and dlsym,
 * collecting a reason for each failed place.
 */
#include "panelsim/plugins/own_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace panelsim {

void* load_own_module_entry(const std::string& file_name, const std::string& build_path, const char* entry,
                            std::string* problem) {
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  // If the link cannot be read, only build_path is left to try.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path() / file_name);
  if (!build_path.empty()) candidates.emplace_back(build_path);
  std::string tried;
  const auto note = [&tried](const std::filesystem::path& path, const std::string& why) {
    tried += (tried.empty() ? "" : ", ") + path.string() + " (" + why + ")";
  };
  for (const std::filesystem::path& path : candidates) {
    if (!std::filesystem::exists(path, ec)) {
      note(path, "missing");
      continue;
    }
    // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be tried,
    // rather than at their first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      // dlerror clears its message when read, so it is called once and kept.
      const char* why = dlerror();
      note(path, why != nullptr ? why : "cannot load");
      continue;
    }
    if (void* found = dlsym(module, entry)) return found;
    note(path, std::string("no ") + entry);
  }
  *problem = tried;
  return nullptr;
}

}  // namespace panelsim
