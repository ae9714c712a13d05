#include "panelsim/dispatch/run_macro.h"

#include "panelsim/dispatch/run_stop.h"

namespace panelsim {

int run_macro(Dispatcher& dispatcher, const RuntimeMacro& macro, int16_t arg) {
  const Dispatcher::Serving serving(dispatcher);
  dispatcher.push(MacroFrame{macro.plugin->id, macro.name.c_str()});
  // A stop that arrives now may leave the macro at once (run_guard.h).
  const std::sig_atomic_t caller_in_plugin = run_state::in_plugin;
  run_state::in_plugin = 1;
  const int result = macro.plugin->main_entry != nullptr
                         ? macro.plugin->main_entry(&Dispatcher::host_call)
                         : macro.plugin->sub_entry(&Dispatcher::host_call, arg);
  run_state::in_plugin = caller_in_plugin;
  dispatcher.pop();
  return result;
}

}  // namespace panelsim
