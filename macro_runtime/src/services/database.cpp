// Database wrappers: unlike the other services they report the error word, not the answer.
#include "macro_runtime/commands.h"
#include "macro_runtime/host_services.h"
#include "src/request.h"

namespace {

template <typename Record, typename... Words>
int send_reporting_error_word(const char* command, HostCall host, Words... words) {
  macro_runtime::send_words<Record>(command, host, words...);
  return g_Errno;
}

}  // namespace

extern "C" {

int _SqlCmd(MacroWord a1, MacroWord a2, HostCall host) {
  return send_reporting_error_word<SqlCmdParam>(MACRO_CMD_SQL_CMD, host, a1, a2);
}

int _SqlCmdEx(MacroWord a1, MacroWord a2, HostCall host) {
  return send_reporting_error_word<SqlCmdParam>(MACRO_CMD_SQL_CMD_EX, host, a1, a2);
}

int _SqlSelect(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, MacroWord a5,
               HostCall host) {
  return send_reporting_error_word<SqlSelectParam>(MACRO_CMD_SQL_SELECT, host, a1, a2, a3, a4,
                                                   a5);
}

int _SqlSelectEx(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, MacroWord a5,
                 HostCall host) {
  return send_reporting_error_word<SqlSelectParam>(MACRO_CMD_SQL_SELECT_EX, host, a1, a2, a3, a4,
                                                   a5);
}

int _SqlFree(MacroWord a1, HostCall host) {
  return send_reporting_error_word<SqlFreeParam>(MACRO_CMD_SQL_FREE, host, a1);
}

}
