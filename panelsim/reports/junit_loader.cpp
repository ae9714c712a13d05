// write_junit for panelsim: hands the results to the JUnit writer's module (junit_module.h).
#include <string>

#include "panelsim/plugins/own_module.h"
#include "panelsim/reports/junit.h"
#include "panelsim/reports/junit_module.h"

namespace panelsim::scenario {

std::string write_junit(const std::filesystem::path& file, const std::string& suite,
                        const std::vector<CaseResult>& results) {
  std::string problem;
  const JunitCall call{&file, &suite, &results, &problem};
  if (!call_own_module(OwnModule::kJunitWriter, &call, &problem)) {
    return "cannot write the JUnit file " + file.string() + ": " + problem;
  }
  return problem;
}

}  // namespace panelsim::scenario
