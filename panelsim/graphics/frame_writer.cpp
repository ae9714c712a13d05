#include "panelsim/graphics/frame_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <system_error>

#include "panelsim/graphics/png_encoder.h"

namespace panelsim {

std::string FrameWriter::prepare() {
  if (!enabled()) return "";
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return "cannot create the frame folder " + folder_.string() + ": " + ec.message();
  // Numbers grow past four digits in long sessions; ".part" files are writes that were cut off.
  static const std::regex kFrameName("[0-9]{4,}-.*\\.png(\\.part)?");
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    if (entry.is_regular_file() && std::regex_match(entry.path().filename().string(), kFrameName)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
  return "";
}

bool FrameWriter::write(cairo_surface_t* screen, const std::string& macro, std::string* problem) {
  char number[16];
  std::snprintf(number, sizeof number, "%04d", next_);
  const std::filesystem::path path = folder_ / (std::string(number) + "-" + macro + ".png");
  // PNG takes 8-bit channels: a 5-6-5 screen is widened into an 8-8-8 copy first.
  cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                    cairo_image_surface_get_width(screen),
                                                    cairo_image_surface_get_height(screen));
  cairo_t* cr = cairo_create(rgb);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, screen, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Written under a temporary name and renamed, so that a failed write leaves no broken frame.
  std::filesystem::path partial = path;
  partial += ".part";
  std::string failure;
  if (std::FILE* file = std::fopen(partial.c_str(), "wb")) {
    failure = write_png(rgb, file);
    // A full disk often shows only when the last buffer is flushed.
    if (std::fclose(file) != 0 && failure.empty()) failure = std::strerror(errno);
  } else {
    failure = std::strerror(errno);
  }
  cairo_surface_destroy(rgb);
  std::error_code ec;
  if (!failure.empty()) {
    std::filesystem::remove(partial, ec);
    *problem = "cannot write " + path.string() + ": " + failure;
    return false;
  }
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    *problem = "cannot write " + path.string() + ": " + ec.message();
    return false;
  }
  ++next_;
  written_.push_back(path);
  return true;
}

}  // namespace panelsim
