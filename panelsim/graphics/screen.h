#ifndef PANELSIM_SCREEN_H
#define PANELSIM_SCREEN_H

// The panel's screen: one surface of the panel's size and pixel format, black at the start.
// "Render" copies a canvas onto it; what lies outside the screen is cut off. The surface is made
// when first needed: most sessions of a scenario case never look at the screen.

#include <cairo.h>

#include <cstdint>

#include "panelsim/project/project_file.h"

namespace panelsim {

class Screen {
 public:
  explicit Screen(const PanelConfig& panel);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Puts `canvas` with its top left corner at (x, y), replacing the pixels it covers.
  void show(cairo_surface_t* canvas, int32_t x, int32_t y);
  cairo_surface_t* surface() const;

 private:
  cairo_format_t format_;
  int width_, height_;
  mutable cairo_surface_t* surface_ = nullptr;
};

}  // namespace panelsim

#endif
