#ifndef PANELSIM_CLI_REPLAY_MODULE_H
#define PANELSIM_CLI_REPLAY_MODULE_H

// `panelsim replay` runs in a module of panelsim's own (panelsim/replay/replay_module.h), which
// alone loads libcrypto, for the hash of the recorded project file.

#include <ostream>
#include <string>

#include "panelsim/plugins/own_module.h"
#include "panelsim/replay/replay_module.h"

namespace panelsim {

// Loads the module and replays; the exit code (2, with the reason on `err`, when it cannot be
// loaded).
inline int run_replay_module(const replay::ReplayOptions& options, std::ostream& out, std::ostream& err) {
  replay::ReplayCall call{&options, &out, &err, 2};
  std::string problem;
  if (!call_own_module(OwnModule::kReplay, &call, &problem)) {
    err << "panelsim: " << problem << "\n";
    return 2;
  }
  return call.status;
}

}  // namespace panelsim

#endif
