/*
 * Runs another macro on behalf of a request: the ID is resolved to a loaded macro, which then runs
 * nested on the dispatcher this service holds, and each check that fails sets the error word
 * before it returns.
 */
#include "panelsim/services/chaining.h"

#include "panelsim/errors/error_codes.h"
#include "panelsim/dispatch/run_macro.h"
#include "macro_runtime/commands.h"
#include "macro_runtime/service_records.h"

namespace panelsim {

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
  // The target's result never becomes the answer: a target that returns 7 leaves "7" in the trace
  // and the caller still gets 1.
  const int result = run_macro(dispatcher_, *target, 0);
  trace_.annotate_json("macro_result", std::to_string(result));
  return 1;
}

}  // namespace panelsim
