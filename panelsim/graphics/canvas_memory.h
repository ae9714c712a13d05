#ifndef PANELSIM_GRAPHICS_CANVAS_MEMORY_H
#define PANELSIM_GRAPHICS_CANVAS_MEMORY_H

// The pixel memory of a session's canvases. A canvas's pages are kept when it is freed and
// given, cleared to black, to the next canvas that fits in them: a session's runs mostly create
// canvases of the same sizes, and clearing pages that were touched before costs far less than
// the page fault that each fresh page costs when first drawn on. The first canvas of a size
// takes fresh pages of its own, which come zeroed (black) from the kernel.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace panelsim {

class CanvasMemory {
 public:
  // At most this many freed canvases' pages are kept (as many as can be alive at once).
  explicit CanvasMemory(size_t kept_blocks);
  // The kept pages are unmapped; surfaces still alive unmap theirs when destroyed.
  ~CanvasMemory();
  CanvasMemory(const CanvasMemory&) = delete;
  CanvasMemory& operator=(const CanvasMemory&) = delete;

  // A black image surface. Never null: on failure the surface's status tells
  // (cairo_surface_status).
  cairo_surface_t* surface(cairo_format_t format, int32_t width, int32_t height);
  // Blocks of pages kept for reuse, for tests.
  size_t kept() const;

  struct Pool;

 private:
  std::shared_ptr<Pool> pool_;  // shared with the surfaces, which hand their pages back to it
};

}  // namespace panelsim

#endif
