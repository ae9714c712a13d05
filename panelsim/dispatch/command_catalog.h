#ifndef PANELSIM_COMMAND_CATALOG_H
#define PANELSIM_COMMAND_CATALOG_H

// The facts of the commands as the runtime uses them, made from the one list of
// macro_runtime/command_list.h: each command's index, name, record size, failure answer, error
// word rule and trace layout. The dispatcher, fault injection, trace and summary read them here.

#include <cstddef>

#include "macro_runtime/command_list.h"
#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"

namespace panelsim {

// The command indices, in the order of command_list.h from kLoadRegInfo = 0, then kCommandCount.
enum CommandIndex : int {
#define PANELSIM_COMMAND_INDEX(ID, Id, ...) k##Id,
  MACRO_COMMANDS(PANELSIM_COMMAND_INDEX)
#undef PANELSIM_COMMAND_INDEX
  kCommandCount
};

// Who writes the error word, see command_list.h.
enum class ErrorWordRule { kOnFailure, kAlways };

// Which fields of the record a trace line shows, see command_list.h.
enum class TraceLayout { kNone, kWords, kRegInfo, kTransfer, kByteOrder, kTarget, kCanvasSize, kCanvas, kPoints, kArc, kRender };

struct CommandInfo {
  const char* name;
  size_t record_size;  // in this build
  int failure_answer;  // 0 or -1
  ErrorWordRule error_word;
  TraceLayout trace;
};

inline constexpr CommandInfo kCommands[kCommandCount] = {
#define PANELSIM_COMMAND_INFO(ID, Id, name, Record, failure, error_word, trace) \
  {name, sizeof(Record), failure, ErrorWordRule::k##error_word, TraceLayout::k##trace},
    MACRO_COMMANDS(PANELSIM_COMMAND_INFO)
#undef PANELSIM_COMMAND_INFO
};

// The facts of command `index` (0 to kCommandCount - 1).
inline const CommandInfo& command_info(int index) { return kCommands[index]; }
inline const char* command_name(int index) { return kCommands[index].name; }
// The index of `name`, matched exactly, case included; -1 for a null name or one that is no
// command.
int command_index(const char* name);

// Whether two NUL-terminated texts are equal; inline, since the dispatcher compares short
// names on every request and a library call costs more than the comparison.
inline bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace panelsim

#endif
