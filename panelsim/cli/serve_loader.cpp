// run_serve for panelsim: loads the serve module (serve_module.cpp) and calls it.
#include <string>

#include "panelsim/cli/serve_module.h"
#include "panelsim/plugins/own_module.h"

namespace panelsim {
namespace {

#ifdef PANELSIM_SERVE_BUILD_PATH
constexpr const char* kBuildPath = PANELSIM_SERVE_BUILD_PATH;
#else
constexpr const char* kBuildPath = "";
#endif

}  // namespace

int run_serve(const ServeArguments& arguments, std::ostream& out, std::ostream& err) {
  std::string problem;
  // The loader gives back an untyped address, and nothing checks the cast: ServeEntry has to match
  // the signature of the function that the module exports.
  const auto entry = reinterpret_cast<ServeEntry>(load_own_module_entry(kServeModule, kBuildPath, kServeEntry, &problem));
  if (entry == nullptr) {
    err << "panelsim: the serve module " << kServeModule << " could not be loaded: " << problem << "\n";
    return 1;
  }
  // The status starts as 1, so the call counts as failed until the module sets its own.
  ServeCall call{&arguments, &out, &err, 1};
  entry(&call);
  return call.status;
}

}  // namespace panelsim
