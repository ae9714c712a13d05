// Database wrappers: unlike the other services they report the error word, not the answer.
#include "macro_runtime/commands.h"
#include "macro_runtime/host_services.h"
#include "src/request.h"

namespace {

using macro_runtime::Command;

// An explicit type argument selects this overload; an explicit Command value selects the one
// below, which looks up the record type and the name and then calls this one.
template <typename Record, typename... Words>
int send_reporting_error_word(const char* command, HostCall host, Words... words) {
  // The host's own answer is discarded. The error word's address went along with the request, so
  // it is read only after the call has returned; it is not cleared beforehand, so the result is
  // whatever it holds by then.
  macro_runtime::send_words<Record>(command, host, words...);
  return g_Errno;
}

// Command `c` in the record that the command table gives it.
template <Command c, typename... Words>
inline int send_reporting_error_word(HostCall host, Words... words) {
  using Row = macro_runtime::CommandRow<c>;
  // Taking both the record and the name from one row keeps them from being mismatched.
  return send_reporting_error_word<typename Row::Record>(Row::name, host, words...);
}

}  // namespace

extern "C" {

int _SqlCmd(MacroWord a1, MacroWord a2, HostCall host) {
  return send_reporting_error_word<Command::SQL_CMD>(host, a1, a2);
}

int _SqlCmdEx(MacroWord a1, MacroWord a2, HostCall host) {
  return send_reporting_error_word<Command::SQL_CMD_EX>(host, a1, a2);
}

int _SqlSelect(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, MacroWord a5,
               HostCall host) {
  return send_reporting_error_word<Command::SQL_SELECT>(host, a1, a2, a3, a4, a5);
}

int _SqlSelectEx(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, MacroWord a5,
                 HostCall host) {
  return send_reporting_error_word<Command::SQL_SELECT_EX>(host, a1, a2, a3, a4, a5);
}

int _SqlFree(MacroWord a1, HostCall host) {
  return send_reporting_error_word<Command::SQL_FREE>(host, a1);
}

}
