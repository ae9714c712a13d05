#ifndef MACRO_RUNTIME_SRC_REQUEST_H
#define MACRO_RUNTIME_SRC_REQUEST_H

// The one path by which the library talks to the runtime: a record on the caller's stack, one
// HostCall, the plug-in's own error word. Which record a command takes is the command table's
// (command_list.h): a wrapper names the command, and its record is checked against the table, or
// made from it, at compile time.

#include <type_traits>

#include "macro_runtime/canvas_records.h"
#include "macro_runtime/command_list.h"
#include "macro_runtime/commands.h"
#include "macro_runtime/host_call.h"
#include "macro_runtime/record_layout.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"

namespace macro_runtime {

// The commands, in the table's order.
enum class Command {
#define MACRO_RUNTIME_COMMAND(ID, ...) ID,
  MACRO_COMMANDS(MACRO_RUNTIME_COMMAND)
#undef MACRO_RUNTIME_COMMAND
};

// The table's row of command `c`: its record and its name constant of commands.h.
template <Command c>
struct CommandRow;
#define MACRO_RUNTIME_COMMAND_ROW(ID, Id, name_, Record_, ...) \
  template <>                                                  \
  struct CommandRow<Command::ID> {                             \
    using Record = Record_;                                    \
    static constexpr const char* name = MACRO_CMD_##ID;        \
  };
MACRO_COMMANDS(MACRO_RUNTIME_COMMAND_ROW)
#undef MACRO_RUNTIME_COMMAND_ROW

template <Command c>
using RecordOf = typename CommandRow<c>::Record;

// Whether command `c` takes `Record`.
template <Command c, typename Record>
constexpr bool takes = std::is_same<RecordOf<c>, Record>::value;

// Sends `record` as the command named `command`, for a caller that picks the command when it
// runs and checks the pairing itself (takes).
template <typename Record>
inline int send(const char* command, Record& record, HostCall host) {
  return host(command, &record, &g_Errno);
}

// The same for records that are nothing but argument words: word k is argument k, copied
// unchanged.
template <typename Record, typename... Words>
inline int send_words(const char* command, HostCall host, Words... words) {
  static_assert(sizeof(Record) == sizeof...(Words) * sizeof(MacroWord), "one word per argument");
  Record record = {{static_cast<MacroWord>(words)...}};
  return send(command, record, host);
}

// Sends `record` as command `c`, which must take it.
template <Command c, typename Record>
inline int send(Record& record, HostCall host) {
  static_assert(takes<c, Record>, "the record is the one that the command table gives the command");
  return send(CommandRow<c>::name, record, host);
}

// Sends the words as command `c`, in the record that the table gives it.
template <Command c, typename... Words>
inline int send_words(HostCall host, Words... words) {
  return send_words<RecordOf<c>>(CommandRow<c>::name, host, words...);
}

}  // namespace macro_runtime

#endif
