/*
 * Keeps image surface pixels in two forms and turns either into PNG. PixelCopy holds the raw bytes
 * in a buffer it reuses, so a new frame can be compared directly with the surface; PackedPixels
 * holds run lengths and has to be expanded before encoding. Both keep the source's stride with the
 * bytes, because png_of_pixels wraps them in a Cairo surface of the same layout. In both,
 * CAIRO_FORMAT_INVALID marks the state without pixels.
 */
#include "panelsim/graphics/pixel_copy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panelsim/graphics/png_encoder.h"

namespace panelsim {
namespace {

// Both factors are widened before multiplying, so the product is not computed in int.
size_t byte_count(int stride, int height) { return static_cast<size_t>(stride) * static_cast<size_t>(height); }

}  // namespace

bool PixelCopy::equals(cairo_surface_t* surface) const {
  cairo_surface_flush(surface);
  const int height = cairo_image_surface_get_height(surface), stride = cairo_image_surface_get_stride(surface);
  // A copy that holds nothing equals no surface, and equal strides let one offset serve both
  // buffers below.
  if (empty() || width_ != cairo_image_surface_get_width(surface) || height_ != height || stride_ != stride ||
      format_ != cairo_image_surface_get_format(surface)) {
    return false;
  }
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  // The pixels only: what pads a row out to the stride is no part of the picture.
  const size_t row = static_cast<size_t>(width_) * (format_ == CAIRO_FORMAT_RGB16_565 ? 2 : 4);
  // Rows without padding compare in one call. A 5-6-5 row 5 pixels wide has 10 bytes of pixels in
  // a stride of 12, so it takes the loop, which skips the last 2.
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
  // A surface without data gives 0 bytes, which leaves the copy empty while its buffer and
  // capacity_ stay for the next take.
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
  return png_of_pixels(bytes_.get(), width_, height_, stride_, format_);
}

PackedPixels PackedPixels::of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  PackedPixels packed;
  packed.width_ = cairo_image_surface_get_width(surface);
  packed.height_ = cairo_image_surface_get_height(surface);
  packed.stride_ = cairo_image_surface_get_stride(surface);
  packed.format_ = cairo_image_surface_get_format(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Counts whole rows, padding included. An 800x480 5-6-5 screen with stride 1600 has 192000
  // words; in one colour it packs to a single pair, 8 bytes instead of 768000.
  const size_t words = data == nullptr ? 0 : static_cast<size_t>(packed.stride_) * packed.height_ / 4;
  size_t i = 0;
  while (i < words) {
    uint32_t word = 0;
    std::memcpy(&word, data + i * 4, 4);
    uint32_t count = 1;
    while (i + count < words && count < UINT32_MAX && std::memcmp(data + (i + count) * 4, &word, 4) == 0) ++count;
    packed.runs_.push_back(count);
    packed.runs_.push_back(word);
    i += count;
  }
  packed.runs_.shrink_to_fit();
  return packed;
}

bool PackedPixels::operator==(const PackedPixels& other) const {
  // Each run is extended as far as it goes, so equal words always pack to equal runs_ and nothing
  // needs unpacking.
  return width_ == other.width_ && height_ == other.height_ && stride_ == other.stride_ && format_ == other.format_ &&
         runs_ == other.runs_;
}

std::string PackedPixels::png() const {
  if (format_ == CAIRO_FORMAT_INVALID) return "";
  std::vector<unsigned char> bytes(static_cast<size_t>(stride_) * static_cast<size_t>(height_));
  size_t at = 0;
  for (size_t k = 0; k + 1 < runs_.size(); k += 2) {
    // The bound on at keeps the runs from writing past the buffer.
    for (uint32_t n = 0; n < runs_[k] && at + 4 <= bytes.size(); ++n, at += 4) std::memcpy(bytes.data() + at, &runs_[k + 1], 4);
  }
  return png_of_pixels(bytes.data(), width_, height_, stride_, format_);
}

std::string png_of_pixels(const unsigned char* data, int width, int height, int stride, cairo_format_t format) {
  // Cairo only reads the pixels here: the surface borrows them.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(const_cast<unsigned char*>(data), format, width, height, stride);
  char* memory_data = nullptr;
  size_t size = 0;
  std::string png;
  if (std::FILE* memory = open_memstream(&memory_data, &size)) {
    const std::string problem = write_png(surface, memory);
    // Closing comes before reading: memory_data and size are only settled once the stream is
    // flushed or closed. The buffer is then ours to free, whether or not encoding succeeded.
    std::fclose(memory);
    if (problem.empty()) png.assign(memory_data, size);
    std::free(memory_data);
  }
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace panelsim
