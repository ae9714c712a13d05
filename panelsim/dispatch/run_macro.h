#ifndef PANELSIM_DISPATCH_RUN_MACRO_H
#define PANELSIM_DISPATCH_RUN_MACRO_H

// Running one macro's entry point through the dispatcher: what a top-level run (run_guard.h) and
// "CallMacro" (services/chaining.h) both do.

#include <cstdint>

#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/plugins/macro_directory.h"

namespace panelsim {

// Runs `macro`'s entry point with the dispatcher's HostCall; a sub-macro gets `arg`. Returns the
// entry point's result.
int run_macro(Dispatcher& dispatcher, const RuntimeMacro& macro, int16_t arg);

}  // namespace panelsim

#endif
