// write_junit for panelsim: loads the JUnit module (junit_module.cpp) on first use and calls it.
#include <string>

#include "panelsim/reports/junit.h"
#include "panelsim/reports/junit_module.h"
#include "panelsim/plugins/own_module.h"

namespace panelsim::scenario {
namespace {

#ifdef PANELSIM_JUNIT_BUILD_PATH
constexpr const char* kBuildPath = PANELSIM_JUNIT_BUILD_PATH;
#else
constexpr const char* kBuildPath = "";
#endif

JunitEntry load_entry(std::string* problem) {
  static JunitEntry entry = nullptr;
  if (entry != nullptr) return entry;
  std::string tried;
  entry = reinterpret_cast<JunitEntry>(load_own_module_entry(kJunitModule, kBuildPath, kJunitEntry, &tried));
  if (entry == nullptr) *problem = std::string("the JUnit writer ") + kJunitModule + " could not be loaded: " + tried;
  return entry;
}

}  // namespace

std::string write_junit(const std::filesystem::path& file, const std::string& suite,
                        const std::vector<CaseResult>& results) {
  std::string problem;
  const JunitEntry entry = load_entry(&problem);
  if (entry == nullptr) return "cannot write the JUnit file " + file.string() + ": " + problem;
  const JunitCall call{&file, &suite, &results, &problem};
  entry(&call);
  return problem;
}

}  // namespace panelsim::scenario
