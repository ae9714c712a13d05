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

// What a generic argument word carries (MACRO_WORDS_<ID>, macro_runtime/record_layout.h).
enum class WordKind { kValue, kLength, kHandle, kAddress, kText, kTable };

// Whether a word of `kind` is an address (the trace shows it in hex), not an integer.
constexpr bool carries_address(WordKind kind) {
  return kind == WordKind::kAddress || kind == WordKind::kText || kind == WordKind::kTable;
}

struct RecordWord {
  const char* name;
  WordKind kind;
  const char* subject;  // how the console names the request by it, "#" for the word; or null
};

// The words of each command whose trace layout is Words, as its records' headers name them.
struct CommandWords {
  const RecordWord* words = nullptr;
  size_t count = 0;  // 0 for a command of another layout
};

namespace command_words {
#define PANELSIM_RECORD_WORD(name, kind, subject) RecordWord{#name, WordKind::k##kind, subject},
#define PANELSIM_WORDS_OF_Words(ID, Id, Record)                                                  \
  inline constexpr RecordWord k##Id[] = {MACRO_WORDS_##ID(PANELSIM_RECORD_WORD)};                 \
  static_assert(sizeof(k##Id) / sizeof(RecordWord) == sizeof(Record::arg) / sizeof(MacroWord), \
                #Record " has one word for each that MACRO_WORDS_" #ID " names");
#define PANELSIM_WORDS_OF_None(ID, Id, Record)
#define PANELSIM_WORDS_OF_RegInfo(ID, Id, Record)
#define PANELSIM_WORDS_OF_Transfer(ID, Id, Record)
#define PANELSIM_WORDS_OF_ByteOrder(ID, Id, Record)
#define PANELSIM_WORDS_OF_Target(ID, Id, Record)
#define PANELSIM_WORDS_OF_CanvasSize(ID, Id, Record)
#define PANELSIM_WORDS_OF_Canvas(ID, Id, Record)
#define PANELSIM_WORDS_OF_Points(ID, Id, Record)
#define PANELSIM_WORDS_OF_Arc(ID, Id, Record)
#define PANELSIM_WORDS_OF_Render(ID, Id, Record)
#define PANELSIM_WORDS_OF(ID, Id, name, Record, failure, error_word, trace) PANELSIM_WORDS_OF_##trace(ID, Id, Record)
MACRO_COMMANDS(PANELSIM_WORDS_OF)
#define PANELSIM_COMMAND_WORDS_Words(Id) CommandWords{k##Id, sizeof(k##Id) / sizeof(RecordWord)}
#define PANELSIM_COMMAND_WORDS_None(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_RegInfo(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_Transfer(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_ByteOrder(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_Target(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_CanvasSize(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_Canvas(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_Points(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_Arc(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS_Render(Id) CommandWords{}
#define PANELSIM_COMMAND_WORDS(ID, Id, name, Record, failure, error_word, trace) PANELSIM_COMMAND_WORDS_##trace(Id),
inline constexpr CommandWords kAll[kCommandCount] = {MACRO_COMMANDS(PANELSIM_COMMAND_WORDS)};
}  // namespace command_words

// The words of command `index` (0 to kCommandCount - 1); none for a layout other than Words.
constexpr const CommandWords& command_words_of(int index) { return command_words::kAll[index]; }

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
