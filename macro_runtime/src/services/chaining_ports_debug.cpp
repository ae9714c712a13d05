// Macro chaining, delay, ports, communication-port settings and debug output.
#include "macro_runtime/commands.h"
#include "macro_runtime/host_services.h"
#include "src/request.h"

using macro_runtime::Command;
using macro_runtime::send_words;

extern "C" {

int _CallMacro(const char* target_id, HostCall host) {
  // The string must stay valid and unchanged until the host call returns, since no copy of it is
  // made here.
  CallMacroParam record = {target_id};  // the address itself: the runtime reads the string
  return macro_runtime::send<Command::CALL_MACRO>(record, host);
}

void _Delay(MacroWord delay, HostCall host) {
  // The runtime's answer is dropped because the function returns void; what the runtime put into
  // the error word can still be read with GetError.
  send_words<Command::DELAY>(host, delay);
}

int _Outport(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host) {
  // Word k of the record is argument k. An argument added here without a matching word in the
  // table's record stops the build at the static_assert in send_words.
  return send_words<Command::OUTPORT>(host, a1, a2, a3);
}

int _Inport(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, HostCall host) {
  return send_words<Command::INPORT>(host, a1, a2, a3, a4);
}

int _SetComParam(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, MacroWord a5,
                 MacroWord a6, HostCall host) {
  return send_words<Command::SET_COM_PARAM>(host, a1, a2, a3, a4, a5, a6);
}

int _Debug(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host) {
  return send_words<Command::DEBUG>(host, a1, a2, a3);
}

}
