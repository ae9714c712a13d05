#include "panelsim/services/chaining.h"

#include "panelsim/dispatch/error_codes.h"
#include "panelsim/dispatch/run_stop.h"
#include "macro_runtime/commands.h"
#include "macro_runtime/service_records.h"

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

void ChainingService::register_commands(CommandTable& table) {
  table.add<kCallMacro, &ChainingService::call_macro>(this);
}

int ChainingService::call_macro(const Request& request) {
  const auto* p = static_cast<const CallMacroParam*>(request.params);
  if (p->target_id == nullptr) {
    *request.err = kBadArgument;
    return kRequestFailed;
  }
  const RuntimeMacro* target = macros_.find_by_id(p->target_id);
  if (target == nullptr) {
    *request.err = kUnknownMacro;
    return kRequestFailed;
  }
  if (dispatcher_.depth() > kMaxCallDepth) {
    *request.err = kCallDepth;
    return kRequestFailed;
  }
  trace_.annotate("target_name", target->name);
  const int result = run_macro(dispatcher_, *target, 0);
  trace_.annotate_json("macro_result", std::to_string(result));
  return 1;
}

}  // namespace panelsim
