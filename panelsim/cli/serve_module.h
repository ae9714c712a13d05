#ifndef PANELSIM_CLI_SERVE_MODULE_H
#define PANELSIM_CLI_SERVE_MODULE_H

// What panelsim hands the serve module (panelsim-serve.so, beside the executable): its one
// exported function, kServeEntry, takes a ServeCall. The HTTP library brings the shared C++
// runtime, OpenSSL and brotli along; in the module, only `panelsim serve` loads them. The module
// holds the whole session (its own copy of the simulator), so nothing but this record and the
// two streams passes between the two; no exception crosses.

#include <ostream>

#include "panelsim/cli/serve_command.h"

namespace panelsim {

struct ServeCall {
  const ServeArguments* arguments;
  std::ostream* out;
  std::ostream* err;
  int status;  // set by the module: the exit code
};

using ServeEntry = void (*)(ServeCall*);
inline constexpr const char* kServeEntry = "panelsim_serve_main";
inline constexpr const char* kServeModule = "panelsim-serve.so";

// Loads the module and serves; the exit code (1, with the reason on `err`, when it cannot be
// loaded).
int run_serve(const ServeArguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace panelsim

#endif
