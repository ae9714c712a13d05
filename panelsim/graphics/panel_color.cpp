/*
 * Splits a colour word into three fields by pixel depth, widens them to 8 bits and assigns them to
 * red, green and blue by channel order.
 */
#include "panelsim/graphics/panel_color.h"

#include <utility>

namespace panelsim {

Rgb decode_color(int32_t color, const PanelConfig& panel) {
  const uint32_t bits = static_cast<uint32_t>(color);
  Rgb rgb;
  uint32_t high = 0, middle = 0, low = 0;
  if (panel.pixel_bits == 16) {
    const uint32_t h5 = (bits >> 11) & 0x1F, m6 = (bits >> 5) & 0x3F, l5 = bits & 0x1F;
    high = (h5 << 3) | (h5 >> 2);
    middle = (m6 << 2) | (m6 >> 4);
    low = (l5 << 3) | (l5 >> 2);
  } else {
    high = (bits >> 16) & 0xFF;
    middle = (bits >> 8) & 0xFF;
    low = bits & 0xFF;
  }
  // Green is in the middle either way. At 16 bits, 0xF800 gives high = 255: red, or blue after the
  // swap.
  if (panel.blue_high) std::swap(high, low);
  rgb.red = static_cast<uint8_t>(high);
  rgb.green = static_cast<uint8_t>(middle);
  rgb.blue = static_cast<uint8_t>(low);
  return rgb;
}

}  // namespace panelsim
