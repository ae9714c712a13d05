#ifndef PANELSIM_CLI_SERVE_MODULE_H
#define PANELSIM_CLI_SERVE_MODULE_H

// `panelsim serve` as a module of panelsim's own (panelsim/plugins/own_module.h): the HTTP
// library brings the shared C++ runtime, OpenSSL and brotli along; in the module, only
// `panelsim serve` loads them. The module holds the serve layer and serve_command; its entry
// point takes a ServeCall.

#include <ostream>
#include <string>

#include "panelsim/cli/serve_command.h"
#include "panelsim/plugins/own_module.h"

namespace panelsim {

struct ServeCall {
  const ServeArguments* arguments;
  std::ostream* out;
  std::ostream* err;
  int status;  // set by the module: the exit code
};

// Loads the module and serves; the exit code (1, with the reason on `err`, when it cannot be
// loaded).
inline int run_serve(const ServeArguments& arguments, std::ostream& out, std::ostream& err) {
  ServeCall call{&arguments, &out, &err, 1};
  std::string problem;
  if (!call_own_module(OwnModule::kServe, &call, &problem)) {
    err << "panelsim: " << problem << "\n";
    return 1;
  }
  return call.status;
}

}  // namespace panelsim

#endif
