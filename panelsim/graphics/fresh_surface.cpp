/*
 * Builds a Cairo image surface over anonymous mapped memory and ties the mapping's lifetime to the
 * surface through Cairo user data, so destroying the last reference unmaps the pixels.
 */
#include "panelsim/graphics/fresh_surface.h"

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace panelsim {
namespace {

struct Mapping {
  void* pixels;
  size_t bytes;
};

// Cairo tells user data apart by the key's address; its contents don't matter.
const cairo_user_data_key_t kMappingKey = {};

void unmap(void* data) {
  const Mapping* mapping = static_cast<Mapping*>(data);
  munmap(mapping->pixels, mapping->bytes);
  delete mapping;
}

cairo_surface_t* failed_surface() {
  return cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0);  // status: invalid format
}

}  // namespace

cairo_surface_t* create_fresh_surface(cairo_format_t format, int32_t width, int32_t height) {
  const int stride = cairo_format_stride_for_width(format, width);
  if (stride <= 0 || height <= 0) return failed_surface();
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pixels == MAP_FAILED) return failed_surface();
  Mapping* mapping = new (std::nothrow) Mapping{pixels, bytes};
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(pixels), format, width, height, stride);
  // Until the user data is attached, Cairo doesn't own the pixels, so this path unmaps them by
  // hand, after destroying the surface that points at them. Once attached, unmap does it.
  if (mapping == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kMappingKey, mapping, unmap) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    munmap(pixels, bytes);
    delete mapping;
    return failed_surface();
  }
  return surface;
}

}  // namespace panelsim
