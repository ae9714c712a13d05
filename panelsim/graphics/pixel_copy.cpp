#include "panelsim/graphics/pixel_copy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panelsim/graphics/png_encoder.h"

namespace panelsim {
namespace {

size_t byte_count(int stride, int height) { return static_cast<size_t>(stride) * static_cast<size_t>(height); }

}  // namespace

bool PixelCopy::equals(cairo_surface_t* surface) const {
  cairo_surface_flush(surface);
  const int height = cairo_image_surface_get_height(surface), stride = cairo_image_surface_get_stride(surface);
  if (empty() || width_ != cairo_image_surface_get_width(surface) || height_ != height || stride_ != stride ||
      format_ != cairo_image_surface_get_format(surface)) {
    return false;
  }
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  // The pixels only: what pads a row out to the stride is no part of the picture.
  const size_t row = static_cast<size_t>(width_) * (format_ == CAIRO_FORMAT_RGB16_565 ? 2 : 4);
  if (row == static_cast<size_t>(stride)) return std::memcmp(bytes_.get(), pixels, byte_count(stride, height)) == 0;
  for (int y = 0; y < height; ++y) {
    const size_t at = byte_count(stride, y);
    if (std::memcmp(bytes_.get() + at, pixels + at, row) != 0) return false;
  }
  return true;
}

void PixelCopy::take(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  take(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
       cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
       cairo_image_surface_get_format(surface));
}

void PixelCopy::take(const PixelCopy& other) {
  take(other.bytes_.get(), other.width_, other.height_, other.stride_, other.format_);
}

void PixelCopy::take(const unsigned char* data, int width, int height, int stride, cairo_format_t format) {
  const size_t bytes = data == nullptr ? 0 : byte_count(stride, height);
  if (bytes > capacity_) {
    bytes_.reset(new unsigned char[bytes]);  // not value-initialized: the copy below fills it
    capacity_ = bytes;
  }
  if (bytes > 0) std::memcpy(bytes_.get(), data, bytes);
  width_ = width;
  height_ = height;
  stride_ = stride;
  format_ = bytes > 0 ? format : CAIRO_FORMAT_INVALID;
}

std::string PixelCopy::png() const {
  if (empty()) return "";
  cairo_surface_t* surface = cairo_image_surface_create_for_data(bytes_.get(), format_, width_, height_, stride_);
  char* data = nullptr;
  size_t size = 0;
  std::string png;
  if (std::FILE* memory = open_memstream(&data, &size)) {
    const std::string problem = write_png(surface, memory);
    std::fclose(memory);
    if (problem.empty()) png.assign(data, size);
    std::free(data);
  }
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace panelsim
