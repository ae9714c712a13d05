#ifndef PANELSIM_TRACE_LINES_TRACE_LINE_H
#define PANELSIM_TRACE_LINES_TRACE_LINE_H

// One line of the request trace as values, and how it is written as JSON. A line is kept as
// values (the request's numbers, its argument words, the texts it names) and formatted only when
// it is written, so that a trace kept in memory costs a few stores per request. The slots of a
// line are reused from request to request: their texts keep their capacity, so a request that
// names short texts allocates nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "macro_runtime/record_layout.h"

namespace panelsim {

struct TraceField {
  enum class Kind : uint8_t { kNumber, kText, kJson, kWords };
  // A text this long or shorter (a variable's name, a number) is held in the field itself.
  static constexpr size_t kShortText = 40;

  const char* key = "";  // a literal: it lives as long as the program
  Kind kind = Kind::kNumber;
  int64_t number = 0;    // kNumber; kWords: the mask of the words that carry addresses

  // kText as given (quoted when written), kJson as written.
  void set_text(std::string_view value) {
    text_size_ = value.size();
    if (value.size() <= kShortText) {
      value.copy(short_text_, value.size());
    } else {
      long_text_.assign(value);
    }
  }
  std::string_view text() const {
    return text_size_ <= kShortText ? std::string_view(short_text_, text_size_) : std::string_view(long_text_);
  }

 private:
  size_t text_size_ = 0;
  char short_text_[kShortText] = {};
  std::string long_text_;
};

struct TraceLine {
  enum class Kind : uint8_t {
    kRequest,    // a request that was answered: "result" and "error"
    kAbandoned,  // a request being served when its run ended without returning: "ended"
    kWhole,      // a line formatted when it was made (a run's mark): `whole`
  };
  // The most argument words a record has (the trace_decode.cpp build checks each record).
  static constexpr size_t kMaxWords = 8;

  Kind kind = Kind::kRequest;
  bool timed = false;  // false: the session gives no clock, and the line carries no "t_ms"
  int64_t t_ms = 0;
  const char* macro = "";  // owned by the trace that holds the line
  int command = -1;        // the command's index; -1: `command_text` names what the macro sent
  std::string command_text;
  int depth = 0;
  int result = 0;
  int32_t error_word = 0;
  std::string ended;  // kAbandoned: why
  std::string whole;  // kWhole: the line without its "t_ms" and its newline
  size_t field_count = 0;
  std::vector<TraceField> fields;  // the first `field_count` are the line's
  size_t word_count = 0;
  MacroWord words[kMaxWords] = {};

  // The next field of the line (its key and kind set, its values to fill).
  TraceField& add_field(const char* key, TraceField::Kind field_kind) {
    if (field_count == fields.size()) fields.emplace_back();
    TraceField& field = fields[field_count++];
    field.key = key;
    field.kind = field_kind;
    return field;
  }
};

// Appends `line` as one JSON line, newline included.
void append_trace_line(std::string& out, const TraceLine& line);
// Appends `text` as a JSON string. Macros hand over texts in any encoding, and the trace keeps
// cut copies of them, so a byte that is not part of a well-formed UTF-8 character is written as
// U+FFFD: every line stays JSON.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, int64_t value);

}  // namespace panelsim

#endif
