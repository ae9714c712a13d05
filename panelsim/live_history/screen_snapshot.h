#ifndef PANELSIM_LIVE_HISTORY_SCREEN_SNAPSHOT_H
#define PANELSIM_LIVE_HISTORY_SCREEN_SNAPSHOT_H

// The screen as the page sees it: the pixels of the last frame rendered, kept by the session
// thread, and their PNG, encoded only when a client asks for it and kept until the pixels change.
// A frame whose pixels equal the kept ones changes nothing (a macro run again mostly shows what
// it showed before), so its PNG is the one encoded already.

#include <cairo.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "panelsim/graphics/pixel_copy.h"

namespace panelsim::serve {

class ScreenSnapshot {
 public:
  // The session thread: keeps `screen`'s pixels unless they equal those kept; true when they changed.
  bool take(cairo_surface_t* screen);
  // Any thread: the kept pixels as PNG; empty if they could not be encoded.
  std::string png();
  // Times the pixels changed, and PNGs encoded (for tests).
  uint64_t changes() const;
  uint64_t encoded() const;

 private:
  mutable std::mutex pixels_mutex_;  // written by the session thread, read by the encoder
  PixelCopy pixels_;
  uint64_t version_ = 0;  // counts the changes of pixels_

  mutable std::mutex png_mutex_;  // one encoder at a time; a second asker waits for its PNG
  PixelCopy encoding_;           // a copy of pixels_, encoded without holding the session up
  std::string png_;
  uint64_t png_version_ = UINT64_MAX;
  uint64_t encoded_ = 0;
};

}  // namespace panelsim::serve

#endif
