#ifndef PANELSIM_CHAINING_H
#define PANELSIM_CHAINING_H

// "CallMacro", which runs the target synchronously through the same dispatcher (run_macro.h)
// before it answers. "CallMacro" answers 1 once the target has returned
// (its own result goes to the trace); it fails with kUnknownMacro for an ID the project does not
// bind and with kCallDepth when kMaxCallDepth calls are already nested, so that runaway
// recursion ends with an error code instead of a stack overflow.

#include <cstdint>

#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/plugins/macro_directory.h"
#include "panelsim/dispatch/service.h"

namespace panelsim {

constexpr int kMaxCallDepth = 16;

class ChainingService : public Service {
 public:
  ChainingService(const MacroDirectory& macros, Dispatcher& dispatcher, Trace& trace)
      : macros_(macros), dispatcher_(dispatcher), trace_(trace) {}
  void register_commands(CommandTable& table) override;
  int call_macro(const Request& request);

 private:
  const MacroDirectory& macros_;
  Dispatcher& dispatcher_;
  Trace& trace_;
};

}  // namespace panelsim

#endif
