#ifndef PANELSIM_GRAPHICS_PNG_ENCODER_H
#define PANELSIM_GRAPHICS_PNG_ENCODER_H

// Writes a Cairo image surface as a lossless 8-bit PNG with libpng. Frames are written after
// every "Render", so the encoder trades file size for speed. The default was chosen by measuring
// the demo's real frames (bench/frame_encoding_bench.cpp prints every setting's time and size):
// a frame of at most 256 colours (a panel's screen mostly has a handful) as a palette of 1, 2, 4
// or 8 bits a pixel, others as 8-bit RGB, with zlib level 1, the Z_RLE strategy and no filter.
// On the demo's two frames that took 0.14 times the time of RGB at level 1 with the "up" filter
// and made the files 9 times smaller; every PNG reader reads either kind.

#include <cairo.h>

#include <cstdio>
#include <string>

namespace panelsim {

struct PngSettings {
  enum Filter { kNone, kUp, kLibpngChooses };
  int zlib_level = 1;                 // 0 (store) to 9 (smallest)
  int zlib_strategy = 3;              // Z_RLE; Z_DEFAULT_STRATEGY is 0, Z_FILTERED 1
  Filter filter = kNone;              // kLibpngChooses: a filter per row (libpng's default, slower)
  bool palette = true;                // at most 256 colours: a palette PNG of 1 to 8 bits a pixel
};

// Writes `surface` (RGB24, ARGB32 with alpha dropped, or RGB16_565 widened to 8-8-8 as Cairo
// widens it) to `file`. Empty on success, otherwise what failed.
std::string write_png(cairo_surface_t* surface, std::FILE* file, const PngSettings& settings = {});

}  // namespace panelsim

#endif
