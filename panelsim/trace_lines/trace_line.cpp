/*
 * Formats one trace line as JSON, appending to a string that the caller owns. append_trace_line
 * sets the braces and the fixed keys and leaves the values to the number and string writers. A
 * field's kind picks its writer; for argument words the field holds only a mask, and the words
 * themselves come from the line. Whole lines skip all this, as their text was made earlier.
 */
#include "panelsim/trace_lines/trace_line.h"

#include <charconv>
#include <cstdio>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/text/utf8.h"

namespace panelsim {

void append_json_number(std::string& out, int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = bytes[at];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (const size_t length = utf8_char(text.substr(at)); length > 0) {
          out.append(text, at, length);
          // The loop adds the last step itself: a three-byte character moves `at` by 2 here and by
          // 1 there.
          at += length - 1;
        } else {
          out += "\\ufffd";
        }
    }
  }
  out += '"';
}

namespace {

// The key is written unescaped, so it must hold no quote, backslash or control character. The
// leading comma means that another member has to come before it.
void append_key(std::string& out, const char* key) {
  out += ",\"";
  out += key;
  out += "\":";
}

// Integer words as numbers, address words in hex as JSON strings ("0x7ffd5a3c1e20": JSON has no
// hex numbers).
void append_words(std::string& out, const TraceLine& line, uint64_t addresses) {
  out += '[';
  for (size_t i = 0; i < line.word_count; ++i) {
    if (i > 0) out += ',';
    // Bit i of the mask belongs to word i: a mask of 5 (binary 101) writes words 0 and 2 as hex
    // strings and word 1 as a number.
    if ((addresses >> i) & 1u) {
      char hex[24];
      const auto end = std::to_chars(hex, hex + sizeof hex, static_cast<uintptr_t>(line.words[i]), 16).ptr;
      out += "\"0x";
      out.append(hex, end);
      out += '"';
    } else {
      append_json_number(out, static_cast<int64_t>(line.words[i]));
    }
  }
  out += ']';
}

}  // namespace

void append_trace_line(std::string& out, const TraceLine& line) {
  // The time first on every line, so that a reader finds it in one place whatever the line is.
  out += '{';
  if (line.timed) {
    out += "\"t_ms\":";
    append_json_number(out, line.t_ms);
    out += ',';
  }
  if (line.kind == TraceLine::Kind::kWhole) {
    // Goes out as it is, between this function's braces, so it must be JSON members without braces
    // of their own.
    out += line.whole;
    out += "}\n";
    return;
  }
  out += "\"macro\":";
  append_json_string(out, line.macro);
  out += ",\"command\":";
  append_json_string(out, line.command < 0 ? std::string_view(line.command_text) : command_name(line.command));
  out += ",\"depth\":";
  append_json_number(out, line.depth);
  // Not fields.size(): entries past field_count are left over from an earlier use of the slot.
  for (size_t i = 0; i < line.field_count; ++i) {
    const TraceField& field = line.fields[i];
    append_key(out, field.key);
    switch (field.kind) {
      case TraceField::Kind::kNumber: append_json_number(out, field.number); break;
      case TraceField::Kind::kText: append_json_string(out, field.text()); break;
      // Not quoted or escaped: the text must already be a complete JSON value.
      case TraceField::Kind::kJson: out += field.text(); break;
      case TraceField::Kind::kWords: append_words(out, line, static_cast<uint64_t>(field.number)); break;
    }
  }
  if (line.kind == TraceLine::Kind::kAbandoned) {
    out += ",\"ended\":";
    append_json_string(out, line.ended);
  } else {
    out += ",\"result\":";
    append_json_number(out, line.result);
    out += ",\"error\":";
    append_json_number(out, line.error_word);
  }
  out += "}\n";
}

}  // namespace panelsim
