// Socket wrappers: the sockets live in the runtime.
#include "macro_runtime/commands.h"
#include "macro_runtime/host_services.h"
#include "src/request.h"

using macro_runtime::send_words;

extern "C" {

int _OpenSocket(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host) {
  return send_words<OpenSocketParam>(MACRO_CMD_OPEN_SOCKET, host, a1, a2, a3);
}

int _AcceptSocket(MacroWord a1, HostCall host) {
  return send_words<AcceptSocketParam>(MACRO_CMD_ACCEPT_SOCKET, host, a1);
}

int _SendSocket(MacroWord a1, MacroWord a2, MacroWord a3, HostCall host) {
  return send_words<SendSocketParam>(MACRO_CMD_SEND_SOCKET, host, a1, a2, a3);
}

int _RecvSocket(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, HostCall host) {
  return send_words<RecvSocketParam>(MACRO_CMD_RECV_SOCKET, host, a1, a2, a3, a4);
}

int _CloseSocket(MacroWord a1, HostCall host) {
  return send_words<CloseSocketParam>(MACRO_CMD_CLOSE_SOCKET, host, a1);
}

}
