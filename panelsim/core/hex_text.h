#ifndef PANELSIM_CORE_HEX_TEXT_H
#define PANELSIM_CORE_HEX_TEXT_H

// Bytes as hex text, "01 03 0A", as the trace shows the bytes of a transfer and the scenario
// tests show what a macro sent (panelsim/scenario/hex_pattern.h reads the same form back).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace panelsim {

// The first `max_bytes` bytes in upper-case hex, a space between; " ..." follows when bytes
// were left off ("..." alone when none is shown).
inline std::string hex_text(std::string_view bytes, size_t max_bytes = SIZE_MAX) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const size_t shown = bytes.size() < max_bytes ? bytes.size() : max_bytes;
  std::string out;
  out.reserve(shown * 3 + 4);
  for (size_t k = 0; k < shown; ++k) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    if (k) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  if (shown < bytes.size()) out += shown ? " ..." : "...";
  return out;
}

}  // namespace panelsim

#endif
