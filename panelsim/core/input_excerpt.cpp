/*
 * Turns untrusted bytes into short, printable text for messages. The public excerpt functions
 * differ only in the flags they hand to escaped_text(), which walks the input once, copying
 * printable ASCII, copying whole UTF-8 characters if asked to, and escaping the rest byte by byte.
 * The plainness test runs that same path and compares, so it agrees with what an excerpt would
 * show.
 */
#include "panelsim/core/input_excerpt.h"

#include <cstdint>
#include <cstdio>

namespace panelsim {
namespace {

// The length of the well-formed UTF-8 character at the start of `text` (2 to 4 bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8_length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as malformed; the loop below would otherwise
  // read past the view.
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Indexed by length: the smallest code that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < lowest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;  // C1 controls: escape them like C0 ones
  return length;
}

void append_escape(std::string& out, uint8_t byte) {
  switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
}

// `characters` limits input steps, not output bytes: a whole UTF-8 character or one escaped byte
// counts as one.
std::string escaped_text(std::string_view text, size_t characters, bool quoted, bool keep_utf8) {
  std::string out = quoted ? "\"" : "";
  size_t at = 0;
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
  // The dots go inside the quotes and the full size outside: "abcdef" cut at 3 gives "abc..." (6
  // bytes).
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

// Text longer than the default limit is not plain either, because its excerpt ends in the byte
// count.
bool shows_plainly(std::string_view text) {
  return input_excerpt(text) == "\"" + std::string(text) + "\"";
}

}  // namespace panelsim
