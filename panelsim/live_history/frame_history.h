#ifndef PANELSIM_LIVE_HISTORY_FRAME_HISTORY_H
#define PANELSIM_LIVE_HISTORY_FRAME_HISTORY_H

// The last distinct frames of each macro, so that a frame another macro drew over can be looked
// at again: kept in memory, packed (PackedPixels), within kBoundBytes in all, and encoded as PNG
// only when a client asks. The
// session thread adds; any thread reads.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panelsim/graphics/pixel_copy.h"

namespace panelsim::serve {

struct KeptFrame {
  uint64_t id = 0;       // the history's own number, from 1, never reused
  std::string macro;
  uint64_t frame = 0;    // the session's frame number (the screen event's)
  uint64_t run = 0;      // the run that rendered it (RUN's "run"); 0: outside any run
  int64_t time_ms = 0;
  PackedPixels pixels;
};

class FrameHistory {
 public:
  static constexpr size_t kPerMacro = 32;
  static constexpr size_t kBoundBytes = size_t{64} << 20;

  // The session thread, after a Render by `macro`: keeps the screen unless it shows what that
  // macro's last kept frame shows. Returns the `frame` event's object ({"frame": FRAME, "dropped":
  // [ID...], "bytes": what the history holds now}), or null when nothing was kept.
  nlohmann::json add(cairo_surface_t* screen, const std::string& macro, uint64_t frame, uint64_t run, int64_t time_ms);
  // {"bound_bytes", "bytes", "per_macro", "macros": [{"macro", "frames": [FRAME...]}]}, oldest first.
  nlohmann::json json() const;
  // Frame `id` as PNG; empty when it is no longer kept (or could not be encoded).
  std::string png(uint64_t id) const;
  size_t bytes() const;

  static nlohmann::json frame_json(const KeptFrame& frame);

 private:
  // Drops the oldest frame of the macro that keeps the most; its id, 0 when none could go.
  uint64_t drop_one();

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::shared_ptr<const KeptFrame>>> macros_;
  std::vector<std::string> order_;  // the macros in the order of their first frame
  size_t bytes_ = 0;
  uint64_t next_id_ = 1;
};

}  // namespace panelsim::serve

#endif
