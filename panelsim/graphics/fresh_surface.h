#ifndef PANELSIM_GRAPHICS_FRESH_SURFACE_H
#define PANELSIM_GRAPHICS_FRESH_SURFACE_H

// An image surface whose pixels lie on pages of their own, mapped for it and unmapped with it.
// Fresh pages come zeroed (transparent black) from the kernel and cost nothing until drawn on,
// where Cairo's own surfaces take a heap block that, once recycled, is cleared byte by byte:
// a run that creates a canvas of the screen's size would pay for clearing all of it.

#include <cairo.h>

#include <cstdint>

namespace panelsim {

// Never null: on failure the surface's status tells (cairo_surface_status).
cairo_surface_t* create_fresh_surface(cairo_format_t format, int32_t width, int32_t height);

}  // namespace panelsim

#endif
