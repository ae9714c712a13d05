/*
 * Keeps recent screens per macro in deques, oldest at the front, under one mutex. add() packs the
 * screen, skips a repeat and then drops old frames until both the count per macro and the byte
 * total fit, telling the caller which ids went. Readers take the same mutex, and bytes_ has to
 * change with every frame added or dropped.
 */
#include "panelsim/live_history/frame_history.h"

namespace panelsim::serve {

nlohmann::json FrameHistory::frame_json(const KeptFrame& f) {
  return {{"id", f.id},
          {"macro", f.macro},
          {"frame", f.frame},
          {"run", f.run == 0 ? nlohmann::json(nullptr) : nlohmann::json(f.run)},
          {"time_ms", f.time_ms},
          {"bytes", f.pixels.bytes()}};
}

nlohmann::json FrameHistory::add(cairo_surface_t* screen, const std::string& macro, uint64_t frame, uint64_t run,
                                 int64_t time_ms) {
  auto kept = std::make_shared<KeptFrame>();
  kept->macro = macro;
  kept->frame = frame;
  kept->run = run;
  kept->time_ms = time_ms;
  // Packed before the lock is taken, so readers do not wait for it.
  kept->pixels = PackedPixels::of(screen);

  std::lock_guard<std::mutex> lock(mutex_);
  auto& frames = macros_[macro];
  if (!frames.empty()) {
    // Compared with the newest frame only: screens A, B, A are kept as three frames.
    if (frames.back()->pixels == kept->pixels) return nullptr;
  } else {
    order_.push_back(macro);
  }
  kept->id = next_id_++;
  bytes_ += kept->pixels.bytes();
  frames.push_back(kept);
  nlohmann::json dropped = nlohmann::json::array();
  // One frame was added, so dropping one is enough: the 33rd makes room by removing the first.
  if (frames.size() > kPerMacro) {
    dropped.push_back(frames.front()->id);
    bytes_ -= frames.front()->pixels.bytes();
    frames.pop_front();
  }
  while (bytes_ > kBoundBytes) {
    const uint64_t id = drop_one();
    // Ids start at 1, so 0 can mean that nothing is left to drop; the total then stays above the
    // bound.
    if (id == 0) break;
    dropped.push_back(id);
  }
  return {{"frame", frame_json(*kept)}, {"dropped", dropped}, {"bytes", bytes_}};
}

// The caller must hold mutex_. When two macros keep equally many frames, the one whose oldest
// frame has the lower id loses it.
uint64_t FrameHistory::drop_one() {
  std::deque<std::shared_ptr<const KeptFrame>>* most = nullptr;
  for (auto& [macro, frames] : macros_) {
    if (frames.size() > 1 && (most == nullptr || frames.size() > most->size() ||
                              (frames.size() == most->size() && frames.front()->id < most->front()->id))) {
      most = &frames;
    }
  }
  if (most == nullptr) return 0;  // each macro keeps its newest frame
  const uint64_t id = most->front()->id;
  bytes_ -= most->front()->pixels.bytes();
  most->pop_front();
  return id;
}

nlohmann::json FrameHistory::json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json macros = nlohmann::json::array();
  // macros_ is sorted by name, so order_ supplies the order of first appearance.
  for (const std::string& macro : order_) {
    nlohmann::json frames = nlohmann::json::array();
    for (const auto& frame : macros_.at(macro)) frames.push_back(frame_json(*frame));
    macros.push_back({{"macro", macro}, {"frames", frames}});
  }
  return {{"bound_bytes", kBoundBytes}, {"bytes", bytes_}, {"per_macro", kPerMacro}, {"macros", macros}};
}

std::string FrameHistory::png(uint64_t id) const {
  // Sharing ownership keeps the frame alive for encoding even if add() drops it meanwhile.
  std::shared_ptr<const KeptFrame> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [macro, frames] : macros_) {
      for (const auto& frame : frames) {
        if (frame->id == id) found = frame;
      }
    }
  }
  if (found == nullptr) return "";
  return found->pixels.png();  // outside the lock: the session adds meanwhile
}

size_t FrameHistory::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace panelsim::serve
