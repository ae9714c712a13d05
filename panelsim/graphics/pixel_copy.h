#ifndef PANELSIM_GRAPHICS_PIXEL_COPY_H
#define PANELSIM_GRAPHICS_PIXEL_COPY_H

// A copy of an image surface's pixels: what a frame showed, to tell whether the next one shows
// the same, and to encode it later. Its memory is kept from copy to copy and never cleared first:
// each copy overwrites all of it.

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>

namespace panelsim {

class PixelCopy {
 public:
  bool empty() const { return format_ == CAIRO_FORMAT_INVALID; }
  // The same size, format and pixels as `surface`.
  bool equals(cairo_surface_t* surface) const;
  // Copies `surface`'s pixels, or another copy's.
  void take(cairo_surface_t* surface);
  void take(const PixelCopy& other);
  // The pixels as PNG, as the frames are written; empty if they could not be encoded (or none
  // were taken).
  std::string png() const;

 private:
  void take(const unsigned char* data, int width, int height, int stride, cairo_format_t format);

  int width_ = 0, height_ = 0, stride_ = 0;
  cairo_format_t format_ = CAIRO_FORMAT_INVALID;
  std::unique_ptr<unsigned char[]> bytes_;
  size_t capacity_ = 0;
};

}  // namespace panelsim

#endif
