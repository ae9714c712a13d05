/*
 * Owns one Cairo image surface, made on demand by surface(), and copies each canvas onto it;
 * callers borrow the pointer.
 */
#include "panelsim/graphics/screen.h"

#include "panelsim/graphics/canvas.h"

namespace panelsim {

Screen::Screen(const PanelConfig& panel)
    : format_(panel_format(panel)), width_(panel.width), height_(panel.height) {}

Screen::~Screen() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

cairo_surface_t* Screen::surface() const {
  if (surface_ == nullptr) surface_ = cairo_image_surface_create(format_, width_, height_);
  return surface_;
}

void Screen::show(cairo_surface_t* canvas, int32_t x, int32_t y) {
  cairo_surface_flush(canvas);
  cairo_t* cr = cairo_create(surface());
  // SOURCE replaces the covered pixels, alpha included; Cairo's default operator would blend a
  // translucent canvas with the picture already there.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, canvas, x, y);
  cairo_rectangle(cr, x, y, cairo_image_surface_get_width(canvas),
                  cairo_image_surface_get_height(canvas));
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
}

}  // namespace panelsim
