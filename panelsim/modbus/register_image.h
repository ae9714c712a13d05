#ifndef PANELSIM_MODBUS_REGISTER_IMAGE_H
#define PANELSIM_MODBUS_REGISTER_IMAGE_H

// How the registers of a device map to the bytes of the area bound to them. Register k of the
// area (device address first + k) is bytes 2k and 2k+1 of the area, in the area's word order:
// "little" stores 0x1234 as 34 12, "big" as 12 34. An element of 4 bytes is thus two registers
// in address order, and the area's dword or float order reads them as it reads any element of
// 4 bytes: with word_order "little", dword_order "word-swapped" takes the first register as the
// high half (registers 0x1234, 0x5678 are bytes 34 12 78 56, the value 0x12345678), "little" as
// the low half (0x56781234). A bit (coil, discrete input) is one byte, 0 or 1.

#include <cstddef>
#include <cstdint>

#include "panelsim/registers/register_bank.h"

namespace panelsim {

// `count` registers into 2 * count bytes.
void registers_to_bytes(const uint16_t* registers, size_t count, ByteOrderKind word_order, uint8_t* bytes);
// 2 * count bytes into `count` registers.
void bytes_to_registers(const uint8_t* bytes, size_t count, ByteOrderKind word_order, uint16_t* registers);

}  // namespace panelsim

#endif
