#ifndef PANELSIM_DATA_UTF16_TEXT_H
#define PANELSIM_DATA_UTF16_TEXT_H

// UTF-16 text as macros hold it: 16-bit units in the panel's (little-endian) byte order, closed by
// a 0 unit. The text may lie at any address, so it is read byte by byte.

#include <cstddef>
#include <cstdint>

namespace panelsim {

// Number of 16-bit units before the terminating 0 unit.
inline size_t utf16_length(const void* text) {
  const auto* bytes = static_cast<const uint8_t*>(text);
  size_t units = 0;
  while (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0) ++units;
  return units;
}

}  // namespace panelsim

#endif
