// run_serve for panelsim: loads the serve module (serve_module.cpp) and calls it. The module lies
// beside the executable (/proc/self/exe: also the guest program under qemu-arm); programs of the
// build tree that are not panelsim find it where the build put it.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "panelsim/cli/serve_module.h"

namespace panelsim {

int run_serve(const ServeArguments& arguments, std::ostream& out, std::ostream& err) {
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path() / kServeModule);
#ifdef PANELSIM_SERVE_BUILD_PATH
  candidates.emplace_back(PANELSIM_SERVE_BUILD_PATH);
#endif
  std::string tried;
  for (const std::filesystem::path& path : candidates) {
    if (!std::filesystem::exists(path, ec)) {
      tried += (tried.empty() ? "" : ", ") + path.string() + " (missing)";
      continue;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      tried += (tried.empty() ? "" : ", ") + path.string() + " (" + (why ? why : "cannot load") + ")";
      continue;
    }
    const auto entry = reinterpret_cast<ServeEntry>(dlsym(module, kServeEntry));
    if (entry == nullptr) {
      tried += (tried.empty() ? "" : ", ") + path.string() + " (no " + kServeEntry + ")";
      continue;
    }
    ServeCall call{&arguments, &out, &err, 1};
    entry(&call);
    return call.status;
  }
  err << "panelsim: the serve module " << kServeModule << " could not be loaded: " << tried << "\n";
  return 1;
}

}  // namespace panelsim
