/*
 * Describes in a few words what a request acts on, such as a variable, canvas, socket or port. The
 * command index is turned into a name, and the matching branch reads the parameter record, through
 * its struct or as plain words by position. Texts that the record points to are bounded and quoted
 * on the way. A command without a branch gets an empty subject.
 */
#include "panelsim/core/request_subject.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "macro_runtime/commands.h"
#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/core/command_catalog.h"
#include "panelsim/core/record_words.h"
#include "panelsim/core/trace.h"

namespace panelsim {
namespace {

constexpr size_t kLongestExcerpt = 48;

// A text of the macro as a quoted, escaped excerpt: "SELEC * FROM t".
std::string excerpt(const char* text) {
  // Without quotes, so a null pointer differs from a text that reads "(null)".
  if (text == nullptr) return "(null)";
  // Looking at 49 bytes is enough to tell a text over the limit of 48, and a long or unterminated
  // text is not read further.
  const size_t length = strnlen(text, kLongestExcerpt + 1);
  std::string quoted = Trace::quote(std::string(text, std::min(length, kLongestExcerpt)));
  // Puts the dots before the last character, which relies on quote() ending its result with the
  // closing quote.
  if (length > kLongestExcerpt) quoted.insert(quoted.size() - 1, "...");
  return quoted;
}

// An integer word as the service reads it.
std::string number(MacroWord word) { return std::to_string(record_words::integer(word)); }

std::string variable(const char* name, int32_t index, uint32_t count) {
  return "variable " + excerpt(name) + " index " + std::to_string(index) + ", " +
         std::to_string(count) + " bytes";
}

}  // namespace

// `params` must point to the record that belongs to `command`: the branches cast it on the
// strength of the name alone. A negative command or a null record gives an empty subject.
std::string request_subject(int command, const void* params) {
  if (command < 0 || params == nullptr) return {};
  // A string_view, so that the comparisons below test characters and not addresses.
  const std::string_view name = command_name(command);
  const auto* words = static_cast<const MacroWord*>(params);
  if (name == MACRO_CMD_GET_MEM || name == MACRO_CMD_SET_MEM) {
    const auto* p = static_cast<const MemParam*>(params);
    return variable(p->name, p->index, p->count);
  }
  if (name == MACRO_CMD_BYTE_ORDER) {
    const auto* p = static_cast<const ByteOrderParam*>(params);
    return variable(p->name, p->index, p->count) + ", type " + std::to_string(p->type);
  }
  if (name == MACRO_CMD_LOAD_REG_INFO) {
    return "variable " + excerpt(static_cast<const LoadRegInfoParam*>(params)->name);
  }
  if (name == MACRO_CMD_CALL_MACRO) {
    return "target " + excerpt(static_cast<const CallMacroParam*>(params)->target_id);
  }
  if (name == MACRO_CMD_CREATE_CANVAS) {
    const auto* p = static_cast<const CreateCanvasParam*>(params);
    return "size " + std::to_string(p->width) + "x" + std::to_string(p->height);
  }
  if (name == MACRO_CMD_FREE_CANVAS) {
    return "canvas " + std::to_string(static_cast<const FreeCanvasParam*>(params)->canvas);
  }
  if (name == MACRO_CMD_DRAW_LINE) {
    return "canvas " + std::to_string(static_cast<const DrawLineParam*>(params)->canvas);
  }
  if (name == MACRO_CMD_DRAW_POLYGON) {
    return "canvas " + std::to_string(static_cast<const DrawPolygonParam*>(params)->canvas);
  }
  if (name == MACRO_CMD_RENDER) {
    return "canvas " + std::to_string(static_cast<const RenderParam*>(params)->canvas);
  }
  // The canvas is the fifth word of this record.
  if (name == MACRO_CMD_DRAW_PIE) return "canvas " + number(words[4]);
  if (name == MACRO_CMD_LOAD_ARC_PT) {
    const auto* p = static_cast<const LoadArcPtParam*>(params);
    // The angles lie behind a second pointer, which has to be tested before it is followed.
    if (p->angles == nullptr) return {};
    return "arc " + std::to_string(p->angles->start) + " to " + std::to_string(p->angles->end) +
           " degrees";
  }
  if (name == MACRO_CMD_SQL_CMD || name == MACRO_CMD_SQL_CMD_EX || name == MACRO_CMD_SQL_SELECT ||
      name == MACRO_CMD_SQL_SELECT_EX) {
    // The first word of all four records holds the address of the statement's text.
    return "SQL " + excerpt(reinterpret_cast<const char*>(words[0]));
  }
  if (name == MACRO_CMD_SQL_FREE) {  // the handle is an address that the database handed out
    // Converted as an address instead of through number(), so it keeps its full width and prints
    // without a sign.
    return "result table " + std::to_string(static_cast<uintptr_t>(words[0]));
  }
  if (name == MACRO_CMD_OPEN_SOCKET) {
    return "host " + excerpt(reinterpret_cast<const char*>(words[0])) + " port " + number(words[1]);
  }
  if (name == MACRO_CMD_ACCEPT_SOCKET || name == MACRO_CMD_SEND_SOCKET ||
      name == MACRO_CMD_RECV_SOCKET || name == MACRO_CMD_CLOSE_SOCKET) {
    return "socket " + number(words[0]);
  }
  if (name == MACRO_CMD_OUTPORT || name == MACRO_CMD_INPORT || name == MACRO_CMD_SET_COM_PARAM) {
    return "port " + number(words[0]);
  }
  if (name == MACRO_CMD_DELAY) return number(words[0]) + " ms";
  // Reached by the text conversion commands, for example.
  return {};
}

}  // namespace panelsim
