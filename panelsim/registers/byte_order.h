#ifndef PANELSIM_BYTE_ORDER_H
#define PANELSIM_BYTE_ORDER_H

// Reordering between an area's stored byte order and the plug-ins' native little-endian order.
// Every reordering is its own inverse, so the same call converts in both directions.

#include <cstddef>
#include <cstdint>

#include "panelsim/registers/register_bank.h"

namespace panelsim {

// Reorders `count` bytes in place as values of `value_size` bytes (2 or 4). `count` must be a
// multiple of `value_size`. kWordSwapped on 4-byte values swaps the two 16-bit halves.
void reorder_in_place(uint8_t* bytes, size_t count, size_t value_size, ByteOrderKind order);

// "little", "big" or "word-swapped"; returns false for any other name.
bool parse_byte_order(const std::string& name, ByteOrderKind* order);

}  // namespace panelsim

#endif
