/*
 * Converts between 16-bit registers and byte pairs by shifting, so the result does not depend on
 * the host's byte order; with the same word order the two functions undo each other.
 */
#include "panelsim/modbus/register_image.h"

namespace panelsim {

void registers_to_bytes(const uint16_t* registers, size_t count, ByteOrderKind word_order, uint8_t* bytes) {
  const bool big = word_order == ByteOrderKind::kBig;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t high = static_cast<uint8_t>(registers[i] >> 8);
    const uint8_t low = static_cast<uint8_t>(registers[i]);
    bytes[2 * i] = big ? high : low;
    bytes[2 * i + 1] = big ? low : high;
  }
}

void bytes_to_registers(const uint8_t* bytes, size_t count, ByteOrderKind word_order, uint16_t* registers) {
  const bool big = word_order == ByteOrderKind::kBig;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t first = bytes[2 * i];
    const uint8_t second = bytes[2 * i + 1];
    // Bytes AB CD become 0xABCD when big and 0xCDAB otherwise.
    registers[i] = static_cast<uint16_t>(big ? (first << 8) | second : (second << 8) | first);
  }
}

}  // namespace panelsim
