#include "panelsim/graphics/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace panelsim {
namespace {

static_assert(PngSettings{}.zlib_strategy == Z_RLE, "frames are written with Z_RLE");

// libpng reports errors by longjmp; the message is kept for the caller.
struct ErrorSink {
  std::string message;
};

void on_error(png_structp png, png_const_charp message) {
  static_cast<ErrorSink*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// 5-6-5 widened to 8-8-8 as pixman widens it (each field's top bits repeated below it), so that
// a frame shows the same pixels as the 5-6-5 screen painted onto an RGB24 surface. The 8-8-8
// value, as the bytes R, G, B in memory (little-endian), is high[pixel >> 8] | low[pixel & 0xFF]:
// red lies in the high byte, blue in the low one, green's six bits straddle both.
struct Widen565 {
  uint32_t high[256];
  uint32_t low[256];
};

constexpr Widen565 make_widen565() {
  Widen565 t{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    const uint32_t r = byte >> 3, g_top = byte & 7;   // green's bits 5..3
    const uint32_t g_low = byte >> 5, b = byte & 0x1F;  // green's bits 2..0
    // green 8-bit: (g6 << 2) | (g6 >> 4), with g6 = g_top << 3 | g_low; g6 >> 4 is g_top >> 1.
    t.high[byte] = ((r << 3) | (r >> 2)) | (((g_top << 5) | (g_top >> 1)) << 8);
    t.low[byte] = ((g_low << 2) << 8) | (((b << 3) | (b >> 2)) << 16);
  }
  return t;
}
constexpr Widen565 kWiden565 = make_widen565();
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the table holds R, G, B in memory order");

// The pixel's colour as R | G << 8 | B << 16 (its bytes R, G, B in memory).
inline uint32_t colour_at(const unsigned char* row, int x, bool is565) {
  if (is565) {
    uint16_t pixel;
    std::memcpy(&pixel, row + 2 * x, 2);
    return kWiden565.high[pixel >> 8] | kWiden565.low[pixel & 0xFF];
  }
  uint32_t pixel;
  std::memcpy(&pixel, row + 4 * x, 4);
  return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

// The frame as palette indices, when it has at most 256 colours (a panel's screen mostly has a
// handful): indices a pixel, row after row, and the colours. False when it has more.
struct Palette {
  std::vector<uint32_t> colours;
  uint8_t* indices = nullptr;      // width * height, row after row
  std::vector<uint8_t> same_row;   // 1: the row's pixels equal the row above's
};

// The index buffer, kept across frames (a session writes many of the same size): neither
// zero-filled nor faulted in anew for each frame.
uint8_t* index_buffer(size_t size) {
  thread_local std::unique_ptr<uint8_t[]> buffer;
  thread_local size_t capacity = 0;
  if (capacity < size) {
    buffer.reset(new uint8_t[size]);
    capacity = size;
  }
  return buffer.get();
}

bool make_palette(const unsigned char* pixels, int width, int height, int stride, bool is565, Palette* out) {
  constexpr uint32_t kSlots = 1024, kEmpty = 0xFFFFFFFF;  // a colour has no fourth byte
  uint32_t keys[kSlots];
  uint8_t values[kSlots];
  std::fill(keys, keys + kSlots, kEmpty);
  out->indices = index_buffer(static_cast<size_t>(width) * height);
  out->same_row.assign(static_cast<size_t>(height), 0);
  const size_t row_bytes = static_cast<size_t>(width) * (is565 ? 2 : 4);
  uint32_t last = kEmpty, last_raw = kEmpty;
  uint8_t last_index = 0;
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* index = out->indices + static_cast<size_t>(y) * width;
    // A row like the one above (most of a panel's screen): its indices are the same.
    if (y > 0 && std::memcmp(row, row - stride, row_bytes) == 0) {
      std::memcpy(index, index - width, static_cast<size_t>(width));
      out->same_row[y] = 1;
      continue;
    }
    for (int x = 0; x < width; ++x) {
      uint32_t raw;
      if (is565) {
        uint16_t half;
        std::memcpy(&half, row + 2 * x, 2);
        raw = half;
      } else {
        std::memcpy(&raw, row + 4 * x, 4);
      }
      if (raw != last_raw) {  // else a run of one colour: no widening, no look-up
        last_raw = raw;
        const uint32_t colour = colour_at(row, x, is565);
        if (colour != last) {
          uint32_t slot = (colour * 2654435761u) >> 22;
          while (keys[slot] != colour && keys[slot] != kEmpty) slot = (slot + 1) % kSlots;
          if (keys[slot] == kEmpty) {
            if (out->colours.size() == 256) return false;
            keys[slot] = colour;
            values[slot] = static_cast<uint8_t>(out->colours.size());
            out->colours.push_back(colour);
          }
          last = colour;
          last_index = values[slot];
        }
      }
      index[x] = last_index;
    }
  }
  return true;
}

}  // namespace

std::string write_png(cairo_surface_t* surface, std::FILE* file, const PngSettings& settings) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (pixels == nullptr ||
      (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB16_565)) {
    return "the surface is not a 16-bit (5-6-5) or 32-bit image";
  }

  ErrorSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  // One row of 8-bit RGB, made from Cairo's native-endian 0xAARRGGBB words or 5-6-5 halfwords.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3 + 1);  // + 1: the last 4-byte store
  // Made before setjmp: libpng's longjmp on an error must not skip a destructor.
  const bool is565 = format == CAIRO_FORMAT_RGB16_565;
  Palette palette;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return sink.message.empty() ? "out of memory" : sink.message;
  }
  png_init_io(png, file);
  png_set_compression_level(png, settings.zlib_level);
  png_set_compression_strategy(png, settings.zlib_strategy);
  png_set_compression_buffer_size(png, 64 * 1024);
  if (settings.filter != PngSettings::kLibpngChooses) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filter == PngSettings::kUp ? PNG_FILTER_UP : PNG_FILTER_NONE);
  }
  if (settings.palette && make_palette(pixels, width, height, stride, is565, &palette)) {
    // 1, 2, 4 or 8 bits an index, as few as the colours need, packed from the high bits down.
    const size_t colours = palette.colours.size();
    const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
    png_color entries[256];
    for (size_t i = 0; i < colours; ++i) {
      entries[i].red = static_cast<png_byte>(palette.colours[i]);
      entries[i].green = static_cast<png_byte>(palette.colours[i] >> 8);
      entries[i].blue = static_cast<png_byte>(palette.colours[i] >> 16);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_PLTE(png, info, entries, static_cast<int>(colours));
    png_write_info(png, info);
    const int per_byte = 8 / bits;
    for (int y = 0; y < height; ++y) {
      const uint8_t* index = palette.indices + static_cast<size_t>(y) * width;
      if (bits == 8) {
        png_write_row(png, index);
        continue;
      }
      if (palette.same_row[y]) {  // the packed row above, still in `row`
        png_write_row(png, row.data());
        continue;
      }
      for (int x = 0, at = 0; x < width; x += per_byte, ++at) {
        unsigned byte = 0;
        for (int k = 0; k < per_byte; ++k) {
          byte = (byte << bits) | (x + k < width ? index[x + k] : 0u);
        }
        row[at] = static_cast<png_byte>(byte);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* source = pixels + static_cast<ptrdiff_t>(y) * stride;
    png_byte* out = row.data();
    // One colour a pixel; each 4-byte store puts its three bytes in place (the fourth is
    // overwritten by the next pixel's, or falls on the row's spare byte).
    for (int x = 0; x < width; ++x, out += 3) {
      const uint32_t rgb = colour_at(source, x, is565);
      std::memcpy(out, &rgb, 4);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return "";
}

}  // namespace panelsim
