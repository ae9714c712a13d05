#include "panelsim/dispatch/trace_decode.h"

#include <cstring>
#include <iterator>
#include <string>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/text/hex_text.h"
#include "panelsim/dispatch/record_words.h"
#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"

namespace panelsim {
namespace {

constexpr size_t kLongestText = 64;
// The bytes of a transfer that a line shows; "bytes" gives the whole count.
constexpr size_t kShownBytes = 64;

std::string_view text_at(const char* text) {
  if (text == nullptr) return "(null)";
  return std::string_view(text, strnlen(text, kLongestText));
}

void number(Trace& trace, const char* key, long long value) { trace.annotate_number(key, value); }

// The argument words of `command` that carry addresses (bit k: word k + 1), from their kinds as
// the record's header names them (command_catalog.h).
constexpr unsigned address_words(int command) {
  const CommandWords& words = command_words_of(command);
  unsigned mask = 0;
  for (size_t k = 0; k < words.count; ++k) {
    if (carries_address(words.words[k].kind)) mask |= 1u << k;
  }
  return mask;
}

// Integer words as numbers, address words in hex.
template <typename Record>
void words(Trace& trace, const Record* p, unsigned addresses) {
  static_assert(std::size(Record{}.arg) <= TraceLine::kMaxWords, "the trace line holds every word of the record");
  trace.annotate_words(p->arg, std::size(p->arg), addresses);
}

// The fields of `Record` that `layout` shows, known before the request is served.
template <typename Record, TraceLayout layout, int command>
void decode_record(Trace& trace, const void* params) {
  const auto* p = static_cast<const Record*>(params);
  if constexpr (layout == TraceLayout::kWords) {
    words(trace, p, address_words(command));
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
    if (p->angles != nullptr) {
      number(trace, "start", p->angles->start);
      number(trace, "end", p->angles->end);
    }
    number(trace, "option", static_cast<long long>(p->option));
  } else if constexpr (layout == TraceLayout::kRender) {
    number(trace, "canvas", p->canvas);
    words(trace, p, 0);
  } else {
    static_assert(layout == TraceLayout::kNone, "every layout is decoded");
    (void)trace;
    (void)p;
  }
}

// The word of `command` that carries a buffer whose length the next word gives (the bytes of
// "Outport", "Inport", "SendSocket", "RecvSocket"); -1 for none.
constexpr int buffer_word(int command) {
  const CommandWords& words = command_words_of(command);
  for (size_t k = 0; k + 1 < words.count; ++k) {
    if (words.words[k].kind == WordKind::kAddress && words.words[k + 1].kind == WordKind::kLength) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

// The bytes that a transfer moved, which its answer counts: what went out ("Outport",
// "SendSocket") or came in ("Inport", "RecvSocket").
template <typename Record, int buffer>
void transferred_bytes(Trace& trace, const void* params, int result) {
  const auto& words = static_cast<const Record*>(params)->arg;
  const auto* bytes = record_words::address<const char>(words[buffer]);
  const int32_t size = record_words::integer(words[buffer + 1]);
  if (bytes == nullptr || result <= 0 || size <= 0) return;
  const size_t moved = static_cast<size_t>(result < size ? result : size);
  trace.annotate("hex", hex_text(std::string_view(bytes, moved), kShownBytes));
}

// The fields that the answer filled in.
template <typename Record, TraceLayout layout, int command>
void decode_filled(Trace& trace, const void* params, int result) {
  if constexpr (layout == TraceLayout::kRegInfo) {
    const RegInfo* block = static_cast<const Record*>(params)->block;
    if (block != nullptr) number(trace, "element_size", block->element_size);
  } else if constexpr (buffer_word(command) >= 0) {
    transferred_bytes<Record, buffer_word(command)>(trace, params, result);
  } else {
    (void)trace;
    (void)params;
  }
  (void)result;
}

using Decoder = void (*)(Trace& trace, const void* params);
using AnswerDecoder = void (*)(Trace& trace, const void* params, int result);

constexpr Decoder kRequestDecoders[kCommandCount] = {
#define PANELSIM_REQUEST_DECODER(ID, Id, name, Record, failure, error_word, trace) \
  &decode_record<Record, TraceLayout::k##trace, k##Id>,
    MACRO_COMMANDS(PANELSIM_REQUEST_DECODER)
#undef PANELSIM_REQUEST_DECODER
};

// Null for a command whose answer fills in nothing that the line shows: most requests.
constexpr AnswerDecoder kAnswerDecoders[kCommandCount] = {
#define PANELSIM_ANSWER_DECODER(ID, Id, name, Record, failure, error_word, trace) \
  TraceLayout::k##trace == TraceLayout::kRegInfo || buffer_word(k##Id) >= 0 \
      ? &decode_filled<Record, TraceLayout::k##trace, k##Id>                  \
      : nullptr,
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
  if (command < 0 || params == nullptr || kAnswerDecoders[command] == nullptr) return;
  kAnswerDecoders[command](trace, params, result);
}

}  // namespace panelsim
