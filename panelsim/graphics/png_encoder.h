#ifndef PANELSIM_GRAPHICS_PNG_ENCODER_H
#define PANELSIM_GRAPHICS_PNG_ENCODER_H

// Writes a Cairo image surface as an 8-bit RGB PNG with libpng. Frames are written after every
// "Render", so the encoder trades file size for speed. The default, chosen by measuring the
// demo's real frames (bench/frame_encoding_bench.cpp prints every setting's time and size):
// zlib level 1 with the Z_RLE strategy and no filter, which took 0.6 times the time of level 1
// with the "up" filter and made the demo's files 3 to 4 times smaller; frames stay lossless and
// readable by every PNG reader.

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
