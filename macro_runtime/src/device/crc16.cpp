// CRC-16/MODBUS, bit by bit: no table, a few locals.
#include "macro_runtime/device.h"

extern "C" {

uint16_t CRC16(const uint8_t* bytes, uint32_t length) {
  uint16_t crc = 0xFFFF;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      const bool low_bit = (crc & 1u) != 0;
      crc = static_cast<uint16_t>(crc >> 1);
      if (low_bit) crc ^= 0xA001;
    }
  }
  return crc;
}

}
