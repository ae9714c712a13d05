/*
 * Converts values between little-endian and the other two stored orders by swapping bytes in
 * place, and turns an order's name into its enum value.
 */
#include "panelsim/registers/byte_order.h"

#include <string>
#include <utility>

namespace panelsim {

void reorder_in_place(uint8_t* bytes, size_t count, size_t value_size, ByteOrderKind order) {
  if (order == ByteOrderKind::kLittle) return;
  for (size_t at = 0; at + value_size <= count; at += value_size) {
    uint8_t* v = bytes + at;
    if (value_size == 2) {
      // A 16-bit word has no halves to swap: big and word-swapped both reverse its two bytes.
      std::swap(v[0], v[1]);
    } else if (order == ByteOrderKind::kBig) {
      // Bytes 1 2 3 4 become 4 3 2 1.
      std::swap(v[0], v[3]);
      std::swap(v[1], v[2]);
    } else {
      // Bytes 1 2 3 4 become 3 4 1 2: the halves trade places, each keeping its own order.
      std::swap(v[0], v[2]);
      std::swap(v[1], v[3]);
    }
  }
}

bool parse_byte_order(const std::string& name, ByteOrderKind* order) {
  if (name == "little") {
    *order = ByteOrderKind::kLittle;
  } else if (name == "big") {
    *order = ByteOrderKind::kBig;
  } else if (name == "word-swapped") {
    *order = ByteOrderKind::kWordSwapped;
  } else {
    // `*order` keeps its earlier value.
    return false;
  }
  return true;
}

}  // namespace panelsim
