#ifndef PANELSIM_GRAPHICS_PNG_ENCODER_H
#define PANELSIM_GRAPHICS_PNG_ENCODER_H

// Writes a Cairo image surface as an 8-bit RGB PNG with libpng. Frames are written after every
// "Render", so the encoder trades file size for speed: zlib level 1 with the "up" filter keeps a
// frame lossless and readable by every PNG reader at a fraction of the default level's cost
// (bench/frame_encoding_bench.cpp measures both).

#include <cairo.h>

#include <cstdio>
#include <string>

namespace panelsim {

struct PngSettings {
  int zlib_level = 1;   // 0 (store) to 9 (smallest)
  bool up_filter = true;  // false: libpng chooses a filter per row (its default, slower)
};

// Writes `surface` (RGB24 or ARGB32; alpha is dropped) to `file`. Empty on success, otherwise
// what failed.
std::string write_png(cairo_surface_t* surface, std::FILE* file, const PngSettings& settings = {});

}  // namespace panelsim

#endif
