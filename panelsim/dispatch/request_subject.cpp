#include "panelsim/dispatch/request_subject.h"

#include <algorithm>
#include <cstring>

#include "macro_runtime/canvas_records.h"
#include "macro_runtime/service_records.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/commands/command_catalog.h"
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

// How the subject shows a word of `kind`: a text as an excerpt, a handed-out address by its value,
// any other word as the integer the service reads.
std::string word_text(WordKind kind, MacroWord word) {
  switch (kind) {
    case WordKind::kText: return excerpt(record_words::address<const char>(word));
    case WordKind::kTable: return std::to_string(static_cast<uintptr_t>(word));
    default: return number(word);
  }
}

// The subject of a record of generic words (TraceLayout::kWords): the words that its header gives
// a subject (MACRO_WORDS_<ID>), in order. A record whose words give none tells nothing (Debug,
// the text converters).
std::string words_subject(int command, const MacroWord* arg) {
  const CommandWords& words = command_words_of(command);
  std::string subject;
  for (size_t k = 0; k < words.count; ++k) {
    const char* pattern = words.words[k].subject;
    if (pattern == nullptr) continue;
    // A buffer's length belongs to what came before it: "port 2, 5 bytes".
    if (!subject.empty()) subject += words.words[k].kind == WordKind::kLength ? ", " : " ";
    for (const char* c = pattern; *c != '\0'; ++c) {
      if (*c == '#') {
        subject += word_text(words.words[k].kind, arg[k]);
      } else {
        subject += *c;
      }
    }
  }
  return subject;
}

// The subject of `Record`, from the fields that `layout` names (command_list.h), as the trace
// decodes them (trace_decode.cpp).
template <typename Record, TraceLayout layout, int command>
std::string subject(const void* params) {
  const auto* p = static_cast<const Record*>(params);
  if constexpr (layout == TraceLayout::kWords) {
    return words_subject(command, p->arg);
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
  &subject<Record, TraceLayout::k##trace, k##Id>,
    MACRO_COMMANDS(PANELSIM_REQUEST_SUBJECT)
#undef PANELSIM_REQUEST_SUBJECT
};

}  // namespace

std::string request_subject(int command, const void* params) {
  if (command < 0 || command >= kCommandCount || params == nullptr) return {};
  return kSubjects[command](params);
}

}  // namespace panelsim
