#include "panelsim/scenario/xml_text.h"

#include <cstdint>
#include <cstdio>

namespace panelsim::scenario {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point, or 0
// (the ranges of the Unicode standard's table 3-7).
size_t utf8_sequence(std::string_view text, uint32_t* code) {
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;  // a continuation byte, C0/C1 (overlong two-byte forms), F5..FF
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  uint32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  *code = value;
  return length;
}

// XML 1.0's Char production.
bool xml_char(uint32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    uint32_t code = 0;
    const size_t length = utf8_sequence(text.substr(at), &code);
    if (length > 0 && xml_char(code)) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    // A character XML cannot carry is escaped whole; a byte that starts no sequence alone.
    for (size_t i = 0; i < (length > 0 ? length : 1); ++i) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<uint8_t>(text[at + i]));
      out += hex;
    }
    at += length > 0 ? length : 1;
  }
  return out;
}

}  // namespace panelsim::scenario
