#include "panelsim/dispatch/request_subject.h"

#include <algorithm>
#include <cstring>

#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/dispatch/command_catalog.h"
#include "panelsim/dispatch/record_words.h"
#include "panelsim/dispatch/trace.h"

namespace panelsim {
namespace {

constexpr size_t kLongestExcerpt = 48;

// A text of the macro as a quoted, escaped excerpt: "SELEC * FROM t".
std::string excerpt(const char* text) {
  if (text == nullptr) return "(null)";
  const size_t length = strnlen(text, kLongestExcerpt + 1);
  std::string quoted = Trace::quote(std::string(text, std::min(length, kLongestExcerpt)));
  if (length > kLongestExcerpt) quoted.insert(quoted.size() - 1, "...");
  return quoted;
}

// An integer word as the service reads it.
std::string number(MacroWord word) { return std::to_string(record_words::integer(word)); }

std::string variable(const char* name, int32_t index, uint32_t count) {
  return "variable " + excerpt(name) + " index " + std::to_string(index) + ", " +
         std::to_string(count) + " bytes";
}

// The subjects of the records of generic words (TraceLayout::kWords), record by record: word k
// is the wrapper's k-th argument, as the command's service reads it. A record not named here
// tells nothing (Debug, the text converters).
template <typename Record>
std::string words_subject(const Record&) {
  return {};
}
std::string sql_text(MacroWord word) { return "SQL " + excerpt(reinterpret_cast<const char*>(word)); }
std::string words_subject(const SqlCmdParam& p) { return sql_text(p.arg[0]); }
std::string words_subject(const SqlSelectParam& p) { return sql_text(p.arg[0]); }
// The handle is an address that the database handed out.
std::string words_subject(const SqlFreeParam& p) {
  return "result table " + std::to_string(static_cast<uintptr_t>(p.arg[0]));
}
std::string words_subject(const OpenSocketParam& p) {
  return "host " + excerpt(reinterpret_cast<const char*>(p.arg[0])) + " port " + number(p.arg[1]);
}
std::string words_subject(const AcceptSocketParam& p) { return "socket " + number(p.arg[0]); }
std::string words_subject(const SendSocketParam& p) { return "socket " + number(p.arg[0]); }
std::string words_subject(const RecvSocketParam& p) { return "socket " + number(p.arg[0]); }
std::string words_subject(const CloseSocketParam& p) { return "socket " + number(p.arg[0]); }
std::string words_subject(const OutportParam& p) { return "port " + number(p.arg[0]); }
std::string words_subject(const InportParam& p) { return "port " + number(p.arg[0]); }
std::string words_subject(const SetComParamParam& p) { return "port " + number(p.arg[0]); }
std::string words_subject(const DelayParam& p) { return number(p.arg[0]) + " ms"; }
// _DrawPie(geometry, angles, style, option, canvas, ...): the canvas is word 4.
std::string words_subject(const DrawPieParam& p) { return "canvas " + number(p.arg[4]); }

// The subject of `Record`, from the fields that `layout` names (command_list.h), as the trace
// decodes them (trace_decode.cpp).
template <typename Record, TraceLayout layout>
std::string subject(const void* params) {
  const auto* p = static_cast<const Record*>(params);
  if constexpr (layout == TraceLayout::kWords) {
    return words_subject(*p);
  } else if constexpr (layout == TraceLayout::kRegInfo) {
    return "variable " + excerpt(p->name);
  } else if constexpr (layout == TraceLayout::kTransfer) {
    return variable(p->name, p->index, p->count);
  } else if constexpr (layout == TraceLayout::kByteOrder) {
    return variable(p->name, p->index, p->count) + ", type " + std::to_string(p->type);
  } else if constexpr (layout == TraceLayout::kTarget) {
    return "target " + excerpt(p->target_id);
  } else if constexpr (layout == TraceLayout::kCanvasSize) {
    return "size " + std::to_string(p->width) + "x" + std::to_string(p->height);
  } else if constexpr (layout == TraceLayout::kCanvas || layout == TraceLayout::kPoints ||
                       layout == TraceLayout::kRender) {
    return "canvas " + std::to_string(p->canvas);
  } else if constexpr (layout == TraceLayout::kArc) {
    if (p->angles == nullptr) return {};
    return "arc " + std::to_string(p->angles->start) + " to " + std::to_string(p->angles->end) +
           " degrees";
  } else {
    static_assert(layout == TraceLayout::kNone, "every layout has its subject");
    (void)p;
    return {};
  }
}

using Subject = std::string (*)(const void* params);

constexpr Subject kSubjects[kCommandCount] = {
#define PANELSIM_REQUEST_SUBJECT(ID, Id, name, Record, failure, error_word, trace) \
  &subject<Record, TraceLayout::k##trace>,
    MACRO_COMMANDS(PANELSIM_REQUEST_SUBJECT)
#undef PANELSIM_REQUEST_SUBJECT
};

}  // namespace

std::string request_subject(int command, const void* params) {
  if (command < 0 || command >= kCommandCount || params == nullptr) return {};
  return kSubjects[command](params);
}

}  // namespace panelsim
