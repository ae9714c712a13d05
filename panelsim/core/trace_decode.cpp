/*
 * Turns the raw record of a request into named fields on its trace line. decode_request() picks
 * the record type by comparing the command's catalog name, then sends single values through
 * text_at() and number(); commands whose record is read as plain words fall through to the
 * generic_words() table. decode_answer() reads what serving stored, so it belongs after the
 * handler. Both add to the innermost open line, so they must run between Trace::begin() and
 * Trace::end().
 */
#include "panelsim/core/trace_decode.h"

#include <cstring>
#include <string>

#include "panelsim/core/command_catalog.h"
#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"

namespace panelsim {
namespace {

constexpr size_t kLongestText = 64;

// Reads at most kLongestText bytes, so a name without a terminator cannot make the copy run on. A
// 100-character name yields its first 64 characters, with no mark that it was cut.
std::string text_at(const char* text) {
  if (text == nullptr) return "(null)";
  return std::string(text, strnlen(text, kLongestText));
}

void number(Trace& trace, const char* key, long long value) {
  trace.annotate_json(key, std::to_string(value));
}

// Builds a JSON array in decimal, so the words 5, 0 and 7 give [5,0,7]; it goes in unquoted. The
// caller must know that `arg` holds `count` words.
void words(Trace& trace, const MacroWord* arg, int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(static_cast<long long>(arg[i]));
  trace.annotate_json("words", list + "]");
}

// How many argument words the generic records of the services hold.
int generic_words(const char* command) {
  // A record does not tell its own length, so a count larger than the real record would make
  // words() read past its end.
  static const struct { const char* name; int words; } kWords[] = {
      {"Delay", 1},       {"Outport", 3},    {"Inport", 4},      {"SetComParam", 6},
      {"Debug", 3},       {"OpenSocket", 3}, {"AcceptSocket", 1}, {"SendSocket", 3},
      {"RecvSocket", 4},  {"CloseSocket", 1}, {"SqlCmd", 2},     {"SqlCmdEx", 2},
      {"SqlSelect", 5},   {"SqlSelectEx", 5}, {"SqlFree", 1},    {"Utf16Strlen", 1},
      {"Utf8-Utf16", 2},  {"Utf16-Utf8", 2}, {"Utf16-Gb", 2},    {"Gb-Utf16", 2},
      {"DrawPie", 6},
  };
  for (const auto& entry : kWords) {
    if (std::strcmp(entry.name, command) == 0) return entry.words;
  }
  // Zero makes decode_request() add no fields for a command that is not listed.
  return 0;
}

}  // namespace

void decode_request(Trace& trace, int command, const void* params) {
  // A negative index has no catalog name to look up, and a null record leaves nothing to read.
  if (command < 0 || params == nullptr) return;
  const char* name = command_name(command);
  if (std::strcmp(name, "GetMem") == 0 || std::strcmp(name, "SetMem") == 0) {
    const auto* p = static_cast<const MemParam*>(params);
    trace.annotate("variable", text_at(p->name));
    number(trace, "index", p->index);
    number(trace, "count", p->count);
  } else if (std::strcmp(name, "ByteOrder") == 0) {
    const auto* p = static_cast<const ByteOrderParam*>(params);
    trace.annotate("variable", text_at(p->name));
    number(trace, "index", p->index);
    number(trace, "count", p->count);
    number(trace, "type", p->type);
  } else if (std::strcmp(name, "LoadRegInfo") == 0) {
    trace.annotate("variable", text_at(static_cast<const LoadRegInfoParam*>(params)->name));
  } else if (std::strcmp(name, "CallMacro") == 0) {
    trace.annotate("target", text_at(static_cast<const CallMacroParam*>(params)->target_id));
  } else if (std::strcmp(name, "CreateCanvas") == 0) {
    const auto* p = static_cast<const CreateCanvasParam*>(params);
    number(trace, "width", p->width);
    number(trace, "height", p->height);
  } else if (std::strcmp(name, "FreeCanvas") == 0) {
    number(trace, "canvas", static_cast<const FreeCanvasParam*>(params)->canvas);
  } else if (std::strcmp(name, "DrawLine") == 0) {
    const auto* p = static_cast<const DrawLineParam*>(params);
    number(trace, "points", p->count);
    number(trace, "canvas", p->canvas);
  } else if (std::strcmp(name, "DrawPolygon") == 0) {
    const auto* p = static_cast<const DrawPolygonParam*>(params);
    number(trace, "points", p->count);
    number(trace, "canvas", p->canvas);
  } else if (std::strcmp(name, "LoadArcPt") == 0) {
    const auto* p = static_cast<const LoadArcPtParam*>(params);
    // The angles lie behind a pointer of their own; when it is null, only the option is traced.
    if (p->angles != nullptr) {
      number(trace, "start", p->angles->start);
      number(trace, "end", p->angles->end);
    }
    number(trace, "option", static_cast<long long>(p->option));
  } else if (std::strcmp(name, "Render") == 0) {
    const auto* p = static_cast<const RenderParam*>(params);
    number(trace, "canvas", p->canvas);
    words(trace, p->arg, 3);
  } else if (const int count = generic_words(name); count > 0) {
    words(trace, static_cast<const MacroWord*>(params), count);
  }
}

void decode_answer(Trace& trace, int command, const void* params, int result) {
  (void)result;
  if (command < 0 || params == nullptr) return;
  if (std::strcmp(command_name(command), "LoadRegInfo") == 0) {
    const RegInfo* block = static_cast<const LoadRegInfoParam*>(params)->block;
    // The size lies in the block that the record points to, and that pointer may be null.
    if (block != nullptr) number(trace, "element_size", block->element_size);
  }
}

}  // namespace panelsim
