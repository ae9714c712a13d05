#ifndef PANELSIM_GRAPHICS_PIXEL_COPY_H
#define PANELSIM_GRAPHICS_PIXEL_COPY_H

// A copy of an image surface's pixels: what a frame showed, to tell whether the next one shows
// the same, and to encode it later. Its memory is kept from copy to copy and never cleared first:
// each copy overwrites all of it.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A surface's pixels packed as runs of equal 4-byte words (a Cairo stride is a multiple of 4):
// a panel's screen is mostly flat areas of a few colours, so a frame packs to a small part of its
// size and many can be kept in memory (serve's frame history). Unpacked only to be encoded. (Here,
// beside PixelCopy, so that the executable links it: the serve module takes it from there.)
class PackedPixels {
 public:
  // `surface`'s pixels as they are now.
  static PackedPixels of(cairo_surface_t* surface);

  // The same size, format and pixels.
  bool operator==(const PackedPixels& other) const;
  size_t bytes() const { return runs_.size() * sizeof(uint32_t); }
  // As PNG, as the frames are written; empty if they could not be encoded.
  std::string png() const;

 private:
  int width_ = 0, height_ = 0, stride_ = 0;
  cairo_format_t format_ = CAIRO_FORMAT_INVALID;
  std::vector<uint32_t> runs_;  // pairs: how many times, then the word repeated
};

// Pixels laid out as a Cairo image surface's, as PNG as the frames are written; empty if they
// could not be encoded.
std::string png_of_pixels(const unsigned char* data, int width, int height, int stride, cairo_format_t format);

}  // namespace panelsim

#endif
