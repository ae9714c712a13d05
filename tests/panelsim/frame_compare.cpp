// frame_compare A.png B.png: exit 0 when both frames have the same size and the same pixels,
// 1 (with the first differing pixel) when they differ, 2 when one cannot be read.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

cairo_surface_t* load(const char* path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "frame_compare: cannot read %s: %s\n", path,
                 cairo_status_to_string(cairo_surface_status(surface)));
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  return surface;
}

// The ARGB32 pixels of the frame: formats without alpha leave the top byte undefined.
uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  uint32_t value;
  std::memcpy(&value, row + 4 * x, 4);
  return cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 ? value : value & 0xFFFFFF;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frame_compare A.png B.png\n");
    return 2;
  }
  cairo_surface_t* a = load(argv[1]);
  cairo_surface_t* b = load(argv[2]);
  int status = 2;
  if (a != nullptr && b != nullptr) {
    const int width = cairo_image_surface_get_width(a);
    const int height = cairo_image_surface_get_height(a);
    if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) {
      std::printf("%s is %dx%d, %s is %dx%d\n", argv[1], width, height, argv[2],
                  cairo_image_surface_get_width(b), cairo_image_surface_get_height(b));
      status = 1;
    } else {
      status = 0;
      for (int y = 0; y < height && status == 0; ++y) {
        for (int x = 0; x < width; ++x) {
          if (pixel(a, x, y) != pixel(b, x, y)) {
            std::printf("pixel (%d, %d) differs: %08x against %08x\n", x, y, pixel(a, x, y), pixel(b, x, y));
            status = 1;
            break;
          }
        }
      }
    }
  }
  if (a != nullptr) cairo_surface_destroy(a);
  if (b != nullptr) cairo_surface_destroy(b);
  return status;
}
