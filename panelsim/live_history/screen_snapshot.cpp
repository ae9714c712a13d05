/*
 * Passes the newest frame from the session thread to whichever thread asks for a PNG. png() holds
 * the encoder's lock throughout and takes the pixel lock inside it just to copy, so take() may
 * wait for a copy but not for an encoding.
 */
#include "panelsim/live_history/screen_snapshot.h"

namespace panelsim::serve {

bool ScreenSnapshot::take(cairo_surface_t* screen) {
  // Only this thread writes pixels_: comparing them needs no lock.
  if (pixels_.equals(screen)) return false;
  std::lock_guard<std::mutex> lock(pixels_mutex_);
  pixels_.take(screen);
  ++version_;
  return true;
}

std::string ScreenSnapshot::png() {
  std::lock_guard<std::mutex> encoder(png_mutex_);
  uint64_t version = 0;
  {
    std::lock_guard<std::mutex> lock(pixels_mutex_);
    if (png_version_ == version_) return png_;
    version = version_;
    encoding_.take(pixels_);
  }
  std::string png = encoding_.png();
  ++encoded_;
  if (png.empty()) return png;  // tried again at the next ask
  png_ = std::move(png);
  // The version that was copied, not the present one: a frame taken during the encoding leaves the
  // two unequal, and the next ask encodes again.
  png_version_ = version;
  return png_;
}

uint64_t ScreenSnapshot::changes() const {
  std::lock_guard<std::mutex> lock(pixels_mutex_);
  return version_;
}

uint64_t ScreenSnapshot::encoded() const {
  std::lock_guard<std::mutex> lock(png_mutex_);
  return encoded_;
}

}  // namespace panelsim::serve
