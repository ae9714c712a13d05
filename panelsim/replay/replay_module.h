#ifndef PANELSIM_REPLAY_REPLAY_MODULE_H
#define PANELSIM_REPLAY_REPLAY_MODULE_H

// The record that `panelsim replay` hands its module (panelsim/plugins/own_module.h): the
// command's options and streams, and the exit code that the module sets.

#include <ostream>

#include "panelsim/replay/replay_command.h"

namespace panelsim::replay {

struct ReplayCall {
  const ReplayOptions* options;
  std::ostream* out;
  std::ostream* err;
  int status;
};

}  // namespace panelsim::replay

#endif
