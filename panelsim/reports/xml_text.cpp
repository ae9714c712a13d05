#include "panelsim/reports/xml_text.h"

#include <cstdint>
#include <cstdio>

#include "panelsim/text/utf8.h"

namespace panelsim::scenario {
namespace {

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
    const size_t length = utf8_char(text.substr(at), &code);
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
