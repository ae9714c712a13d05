#ifndef PANELSIM_PANEL_COLOR_H
#define PANELSIM_PANEL_COLOR_H

// Decoding HmiColor values with the panel's pixel format: 5-6-5 when the pixel depth is 16,
// else 8-8-8; the channel order decides whether red or blue sits high.

#include <cstdint>

#include "panelsim/project/project_file.h"

namespace panelsim {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// Bits above the layout's width are ignored. 5- and 6-bit channels widen by repeating their
// top bits, so 0x1F becomes 0xFF and full colours stay full.
Rgb decode_color(int32_t color, const PanelConfig& panel);

}  // namespace panelsim

#endif
