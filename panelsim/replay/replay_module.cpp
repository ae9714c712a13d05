// The entry point of the replay module (replay_module.h).
#include <exception>

#include "panelsim/plugins/own_module.h"
#include "panelsim/replay/replay_module.h"

// Stops standard exceptions that run_replay() lets through at the module's entry, so that the
// caller gets a message and status 2.
PANELSIM_OWN_MODULE_ENTRY(panelsim::replay::ReplayCall* call) {
  try {
    call->status = panelsim::replay::run_replay(*call->options, *call->out, *call->err);
  } catch (const std::exception& error) {
    *call->err << "panelsim replay: " << error.what() << "\n";
    call->status = 2;
  }
}
