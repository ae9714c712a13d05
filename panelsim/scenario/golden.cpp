/*
 * Copies a screen's picture, compares it with a golden PNG and writes images that show where the
 * two differ. compare_with_golden and write_mismatch_images each load the golden and judge pixels
 * by the same channel distance and tolerance, so the marks in the diff image are the pixels that
 * were counted. Pixel memory is accessed directly, 4 bytes a pixel, hence the flush and mark_dirty
 * calls around that access.
 */
#include "panelsim/scenario/golden.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "panelsim/graphics/png_encoder.h"

namespace panelsim::scenario {
namespace {

// Frames' own encoder (png_encoder.h); empty on success.
std::string save_png(cairo_surface_t* surface, const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "cannot write " + path.string();
  std::string problem = write_png(surface, file);
  // Buffered bytes may reach the disk only in fclose, so a full disk can show up here first; an
  // earlier problem from write_png is kept as the cause.
  if (std::fclose(file) != 0 && problem.empty()) problem = "cannot write " + path.string();
  return problem;
}

// Cairo hands back a surface in an error state, not null, when the file cannot be read, so the
// status is what tells. Null is returned then, with *problem set.
Surface load_png(const std::filesystem::path& path, std::string* problem) {
  Surface surface(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *problem = "cannot read the golden frame " + path.string() + ": " +
               cairo_status_to_string(cairo_surface_status(surface.get()));
    return nullptr;
  }
  cairo_surface_flush(surface.get());
  return surface;
}

}  // namespace

Surface screen_copy(const Screen& screen) {
  cairo_surface_t* source = screen.surface();
  Surface copy(cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(source),
                                          cairo_image_surface_get_height(source)));
  cairo_t* cr = cairo_create(copy.get());
  // SOURCE replaces the new surface's pixels instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy.get());
  return copy;
}

// The colour as 0xRRGGBB; x and y must lie inside the surface, as nothing here checks them. Rows
// are a stride apart, which may exceed 4 * width, and the mask drops the unused byte so that it
// cannot make equal colours differ.
uint32_t pixel_at(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(surface) +
                             static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
  uint32_t value;
  std::memcpy(&value, row + 4 * static_cast<size_t>(x), 4);
  return value & 0xFFFFFF;
}

// The largest difference of the three channels, not their sum: 0x102030 against 0x122830 differs
// by 2, 8 and 0, which gives 8.
int channel_distance(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    if (d > largest) largest = d;
  }
  return largest;
}

FrameComparison compare_with_golden(cairo_surface_t* actual, const std::filesystem::path& golden,
                                    int channel_tolerance) {
  FrameComparison result;
  Surface expected = load_png(golden, &result.problem);
  // With `problem` set no pixel has been compared, so the counts say nothing.
  if (!expected) return result;
  const int width = cairo_image_surface_get_width(actual);
  const int height = cairo_image_surface_get_height(actual);
  if (cairo_image_surface_get_width(expected.get()) != width ||
      cairo_image_surface_get_height(expected.get()) != height) {
    result.problem = "the golden frame is " + std::to_string(cairo_image_surface_get_width(expected.get())) +
                     "x" + std::to_string(cairo_image_surface_get_height(expected.get())) +
                     ", the screen " + std::to_string(width) + "x" + std::to_string(height);
    return result;
  }
  // Row by row: a row whose bytes are the same in both (most rows) is passed by one memcmp;
  // only the pixels of the others are compared one by one (their unused fourth bytes may differ).
  cairo_surface_flush(actual);
  const unsigned char* actual_rows = cairo_image_surface_get_data(actual);
  const unsigned char* expected_rows = cairo_image_surface_get_data(expected.get());
  const size_t actual_stride = static_cast<size_t>(cairo_image_surface_get_stride(actual));
  const size_t expected_stride = static_cast<size_t>(cairo_image_surface_get_stride(expected.get()));
  const size_t row_bytes = 4 * static_cast<size_t>(width);
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(actual_rows + y * actual_stride, expected_rows + y * expected_stride, row_bytes) == 0) {
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const int d = channel_distance(pixel_at(actual, x, y), pixel_at(expected.get(), x, y));
      // Kept even within the tolerance: with a tolerance of 3, a frame off by 2 ends with largest
      // 2 and differing 0. A distance equal to the tolerance passes.
      if (d > result.largest) result.largest = d;
      if (d > channel_tolerance) {
        if (result.differing++ == 0) {
          result.first_x = x;
          result.first_y = y;
        }
      }
    }
  }
  return result;
}

std::vector<std::filesystem::path> write_mismatch_images(cairo_surface_t* actual,
                                                         const std::filesystem::path& golden,
                                                         int channel_tolerance,
                                                         const std::filesystem::path& stem) {
  // Holds just the files that were written; a failed save is left out. The actual frame goes
  // first, so that it is there even when the golden is unreadable or of another size and no diff
  // can be drawn.
  std::vector<std::filesystem::path> written;
  const std::filesystem::path actual_path = stem.string() + ".actual.png";
  if (save_png(actual, actual_path).empty()) written.push_back(actual_path);
  std::string problem;
  Surface expected = load_png(golden, &problem);
  if (!expected) return written;
  const int width = cairo_image_surface_get_width(actual);
  const int height = cairo_image_surface_get_height(actual);
  if (cairo_image_surface_get_width(expected.get()) != width ||
      cairo_image_surface_get_height(expected.get()) != height) {
    return written;
  }
  Surface diff(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  unsigned char* data = cairo_image_surface_get_data(diff.get());
  const int stride = cairo_image_surface_get_stride(diff.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t want = pixel_at(expected.get(), x, y);
      // The mask clears the bits that the shift carries in from the channel above: 0xFF8040 >> 2
      // is 0x3FE010, masked 0x3F2010.
      uint32_t shown = (want >> 2) & 0x3F3F3F;  // the golden frame at a quarter of its brightness
      if (channel_distance(pixel_at(actual, x, y), want) > channel_tolerance) shown = 0xFF00FF;
      std::memcpy(data + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x), &shown, 4);
    }
  }
  cairo_surface_mark_dirty(diff.get());
  const std::filesystem::path diff_path = stem.string() + ".diff.png";
  if (save_png(diff.get(), diff_path).empty()) written.push_back(diff_path);
  return written;
}

std::string write_golden(cairo_surface_t* actual, const std::filesystem::path& golden) {
  std::error_code ec;
  // ec is not looked at: if the folder cannot be made, save_png fails to open the file and gives
  // the message.
  if (golden.has_parent_path()) std::filesystem::create_directories(golden.parent_path(), ec);
  const std::string problem = save_png(actual, golden);
  return problem.empty() ? "" : "cannot write the golden frame " + golden.string() + ": " + problem;
}

}  // namespace panelsim::scenario
