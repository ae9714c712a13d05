#include "panelsim/graphics/frame_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "panelsim/graphics/png_encoder.h"
#include "panelsim/text/shown_path.h"

namespace panelsim {
namespace {

// NNNN-*.png or NNNN-*.png.part, four digits or more (what the regular expression
// [0-9]{4,}-.*\.png(\.part)? matches, its "." being any character but a line break), without
// building a std::regex at every start.
bool is_frame_name(std::string_view name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits < 4 || digits >= name.size() || name[digits] != '-') return false;
  std::string_view rest = name.substr(digits + 1);
  if (rest.size() >= 5 && rest.substr(rest.size() - 5) == ".part") rest.remove_suffix(5);
  if (rest.size() < 4 || rest.substr(rest.size() - 4) != ".png") return false;
  return rest.find_first_of("\n\r") == std::string_view::npos;
}

}  // namespace

std::string FrameWriter::prepare() {
  if (!enabled()) return "";
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return "cannot create the frame folder " + shown_path(folder_) + ": " + ec.message();
  // Numbers grow past four digits in long sessions; ".part" files are writes that were cut off.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    if (entry.is_regular_file() && is_frame_name(entry.path().filename().string())) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
  return "";
}

bool FrameWriter::write(cairo_surface_t* screen, const std::string& macro, std::string* problem) {
  cairo_surface_flush(screen);
  const cairo_format_t format = cairo_image_surface_get_format(screen);
  if (const auto last = last_.find(macro); last != last_.end() && last->second.equals(screen)) {
    ++next_;
    ++identical_;
    return true;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%04d", next_);
  const std::filesystem::path path = folder_ / (std::string(number) + "-" + macro + ".png");
  // The encoder takes the screen's 5-6-5 or 8-8-8 pixels as they are; other formats (none of a
  // panel's) are painted onto an 8-8-8 copy first.
  cairo_surface_t* image = screen;
  if (format != CAIRO_FORMAT_RGB16_565 && format != CAIRO_FORMAT_RGB24) {
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(screen),
                                       cairo_image_surface_get_height(screen));
    cairo_t* cr = cairo_create(image);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, screen, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Written under a temporary name and renamed, so that a failed write leaves no broken frame.
  std::filesystem::path partial = path;
  partial += ".part";
  std::string failure;
  if (std::FILE* file = std::fopen(partial.c_str(), "wb")) {
    failure = write_png(image, file);
    // A full disk often shows only when the last buffer is flushed.
    if (std::fclose(file) != 0 && failure.empty()) failure = std::strerror(errno);
  } else {
    failure = std::strerror(errno);
  }
  if (image != screen) cairo_surface_destroy(image);
  std::error_code ec;
  if (!failure.empty()) {
    std::filesystem::remove(partial, ec);
    *problem = "cannot write " + shown_path(path) + ": " + failure;
    return false;
  }
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    *problem = "cannot write " + shown_path(path) + ": " + ec.message();
    return false;
  }
  ++next_;
  written_.push_back(path);
  last_[macro].take(screen);
  return true;
}

}  // namespace panelsim
