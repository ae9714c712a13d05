/*
 * Makes text fit to print in a message by copying plain characters, escaping the rest and cutting
 * at a limit. One loop serves the three excerpt functions, which differ in whether they quote and
 * whether they keep UTF-8 letters whole.
 */
#include "panelsim/text/input_excerpt.h"

#include <cstdint>
#include <cstdio>

#include "panelsim/text/utf8.h"

namespace panelsim {
namespace {

// The length of the well-formed UTF-8 character of 2 to 4 bytes at the start of `text`, or 0:
// C1 controls are escaped like C0 ones.
size_t utf8_length(std::string_view text) {
  // U+009B, the bytes C2 9B, gives 0 here and comes out as \xC2\x9B.
  uint32_t code = 0;
  const size_t length = utf8_char(text, &code);
  return length > 1 && !(code >= 0x80 && code <= 0x9F) ? length : 0;
}

void append_escape(std::string& out, uint8_t byte) {
  switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: {
      // Exactly a backslash, an x, two hex digits and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
}

std::string escaped_text(std::string_view text, size_t characters, bool quoted, bool keep_utf8) {
  std::string out = quoted ? "\"" : "";
  size_t at = 0;
  // The limit counts characters of the input, so an escape such as \x1B counts once though it
  // prints four.
  for (size_t shown = 0; at < text.size() && shown < characters; ++shown) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte >= 0x20 && byte < 0x7F && !(quoted && (byte == '"' || byte == '\\'))) {
      out += static_cast<char>(byte);
      ++at;
    } else if (const size_t length = keep_utf8 && byte >= 0x80 ? utf8_length(text.substr(at)) : 0;
               length > 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      append_escape(out, byte);
      ++at;
    }
  }
  // 100 letters with a limit of 60 give the first 60, the dots, the closing quote and "(100
  // bytes)".
  if (at < text.size()) out += "...";
  if (quoted) out += "\"";
  if (at < text.size()) out += " (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace

std::string input_excerpt(std::string_view text, size_t characters) {
  return escaped_text(text, characters, true, true);
}

std::string bytes_excerpt(std::string_view bytes, size_t characters) {
  return escaped_text(bytes, characters, true, false);
}

std::string bounded_text(std::string_view text, size_t characters) {
  return escaped_text(text, characters, false, true);
}

bool shows_plainly(std::string_view text) {
  return input_excerpt(text) == "\"" + std::string(text) + "\"";
}

}  // namespace panelsim
