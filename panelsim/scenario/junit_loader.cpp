// write_junit for panelsim: loads the JUnit module (junit_module.cpp) on first use and calls it.
// The module lies beside the executable (/proc/self/exe: also the guest program under
// qemu-arm); programs of the build tree that are not panelsim find it where the build put it.
#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

#include "panelsim/scenario/junit.h"
#include "panelsim/scenario/junit_module.h"

namespace panelsim::scenario {
namespace {

JunitEntry load_entry(std::string* problem) {
  static JunitEntry entry = nullptr;
  if (entry != nullptr) return entry;
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path() / kJunitModule);
#ifdef PANELSIM_JUNIT_BUILD_PATH
  candidates.emplace_back(PANELSIM_JUNIT_BUILD_PATH);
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
    entry = reinterpret_cast<JunitEntry>(dlsym(module, kJunitEntry));
    if (entry != nullptr) return entry;
    tried += (tried.empty() ? "" : ", ") + path.string() + " (no " + kJunitEntry + ")";
  }
  *problem = std::string("the JUnit writer ") + kJunitModule + " could not be loaded: " + tried;
  return nullptr;
}

}  // namespace

std::string write_junit(const std::filesystem::path& file, const std::string& suite,
                        const std::vector<CaseResult>& results) {
  std::string problem;
  const JunitEntry entry = load_entry(&problem);
  if (entry == nullptr) return "cannot write the JUnit file " + file.string() + ": " + problem;
  // The call carries pointers to this function's arguments and to `problem`, all of which outlive
  // it. The module overwrites `problem` with its own result, so returning it covers both outcomes.
  const JunitCall call{&file, &suite, &results, &problem};
  entry(&call);
  return problem;
}

}  // namespace panelsim::scenario
