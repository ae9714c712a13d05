// One byte as two upper-case hex characters.
#include "macro_runtime/device.h"

namespace {

char hex_digit(unsigned value) {
  return static_cast<char>(value < 10 ? value + 0x30 : value + 0x37);
}

}  // namespace

extern "C" {

void Uint8_to_HexString(uint8_t byte, char* out) {
  out[0] = hex_digit(byte >> 4);
  out[1] = hex_digit(byte & 0x0Fu);
}

}
