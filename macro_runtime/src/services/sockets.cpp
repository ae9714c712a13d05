// Socket wrappers: the sockets live in the runtime.
#include "macro_runtime/commands.h"
#include "macro_runtime/host_services.h"
#include "src/request.h"

using macro_runtime::Command;
using macro_runtime::send_words;

extern "C" {

int _OpenSocket(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host) {
  // The runtime's answer is returned unchanged, unlike the database wrappers, which return the
  // error word.
  return send_words<Command::OPEN_SOCKET>(host, a1, a2, a3);
}

int _AcceptSocket(MacroWord a1, HostCall host) {
  return send_words<Command::ACCEPT_SOCKET>(host, a1);
}

int _SendSocket(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host) {
  return send_words<Command::SEND_SOCKET>(host, a1, a2, a3);
}

int _RecvSocket(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, HostCall host) {
  return send_words<Command::RECV_SOCKET>(host, a1, a2, a3, a4);
}

int _CloseSocket(MacroWord a1, HostCall host) {
  // No list of open sockets is kept on this side, so a repeated close is sent to the runtime just
  // like the first one.
  return send_words<Command::CLOSE_SOCKET>(host, a1);
}

}
