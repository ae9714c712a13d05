/*
 * Adds a command's parameters to its open trace line, as fields chosen by the layout that the
 * command catalog gives it. The catalog's macro list is expanded into two tables of template
 * instances indexed by command number, one for what is known before serving and one for what the
 * answer filled in. Both kinds of decoder only annotate, so they must run between Trace::begin()
 * and Trace::end().
 */
#include "panelsim/dispatch/trace_decode.h"

#include <cstring>
#include <iterator>
#include <string>

#include "panelsim/dispatch/command_catalog.h"
#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"

namespace panelsim {
namespace {

constexpr size_t kLongestText = 64;

// Reads at most 64 bytes, so a text without a terminator does not run on. The cut may split a
// UTF-8 character; Trace::quote() then writes its bytes as U+FFFD.
std::string text_at(const char* text) {
  if (text == nullptr) return "(null)";
  return std::string(text, strnlen(text, kLongestText));
}

void number(Trace& trace, const char* key, long long value) {
  trace.annotate_json(key, std::to_string(value));
}

// Builds a JSON array: the words 3 and 7 become [3,7], and a count of 0 gives [].
void words(Trace& trace, const MacroWord* arg, size_t count) {
  std::string list = "[";
  for (size_t i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(static_cast<long long>(arg[i]));
  trace.annotate_json("words", list + "]");
}

// The fields of `Record` that `layout` shows, known before the request is served.
template <typename Record, TraceLayout layout>
void decode_record(Trace& trace, const void* params) {
  const auto* p = static_cast<const Record*>(params);
  // Branches not taken are discarded at compile time, so a Record needs only the members that its
  // own layout reads.
  if constexpr (layout == TraceLayout::kWords) {
    words(trace, p->arg, std::size(p->arg));
  } else if constexpr (layout == TraceLayout::kRegInfo) {
    trace.annotate("variable", text_at(p->name));
  } else if constexpr (layout == TraceLayout::kTransfer || layout == TraceLayout::kByteOrder) {
    trace.annotate("variable", text_at(p->name));
    number(trace, "index", p->index);
    number(trace, "count", p->count);
    if constexpr (layout == TraceLayout::kByteOrder) number(trace, "type", p->type);
  } else if constexpr (layout == TraceLayout::kTarget) {
    trace.annotate("target", text_at(p->target_id));
  } else if constexpr (layout == TraceLayout::kCanvasSize) {
    number(trace, "width", p->width);
    number(trace, "height", p->height);
  } else if constexpr (layout == TraceLayout::kCanvas) {
    number(trace, "canvas", p->canvas);
  } else if constexpr (layout == TraceLayout::kPoints) {
    number(trace, "points", p->count);
    number(trace, "canvas", p->canvas);
  } else if constexpr (layout == TraceLayout::kArc) {
    // Without angles the line still gets its option, just no start and end.
    if (p->angles != nullptr) {
      number(trace, "start", p->angles->start);
      number(trace, "end", p->angles->end);
    }
    number(trace, "option", static_cast<long long>(p->option));
  } else if constexpr (layout == TraceLayout::kRender) {
    number(trace, "canvas", p->canvas);
    words(trace, p->arg, std::size(p->arg));
  } else {
    // A layout added without a branch here stops the build instead of being traced with no fields.
    static_assert(layout == TraceLayout::kNone, "every layout is decoded");
    (void)trace;
    (void)p;
  }
}

// The fields that the answer filled in.
template <typename Record, TraceLayout layout>
void decode_filled(Trace& trace, const void* params) {
  if constexpr (layout == TraceLayout::kRegInfo) {
    // The block's contents count only once the request is served, hence the separate pass; a null
    // block adds no field.
    const RegInfo* block = static_cast<const Record*>(params)->block;
    if (block != nullptr) number(trace, "element_size", block->element_size);
  } else {
    (void)trace;
    (void)params;
  }
}

using Decoder = void (*)(Trace& trace, const void* params);

// Entry i decodes command i, so the catalog's order must match the command numbers.
constexpr Decoder kRequestDecoders[kCommandCount] = {
#define PANELSIM_REQUEST_DECODER(ID, Id, name, Record, failure, error_word, trace) \
  &decode_record<Record, TraceLayout::k##trace>,
    MACRO_COMMANDS(PANELSIM_REQUEST_DECODER)
#undef PANELSIM_REQUEST_DECODER
};

constexpr Decoder kAnswerDecoders[kCommandCount] = {
#define PANELSIM_ANSWER_DECODER(ID, Id, name, Record, failure, error_word, trace) \
  &decode_filled<Record, TraceLayout::k##trace>,
    MACRO_COMMANDS(PANELSIM_ANSWER_DECODER)
#undef PANELSIM_ANSWER_DECODER
};

}  // namespace

void decode_request(Trace& trace, int command, const void* params) {
  // Only negative numbers are turned away here; callers keep the command below kCommandCount.
  if (command < 0 || params == nullptr) return;
  kRequestDecoders[command](trace, params);
}

void decode_answer(Trace& trace, int command, const void* params, int result) {
  (void)result;
  if (command < 0 || params == nullptr) return;
  kAnswerDecoders[command](trace, params);
}

}  // namespace panelsim
