#ifndef PANELSIM_CANVAS_H
#define PANELSIM_CANVAS_H

// Canvases: Cairo image surfaces in the panel's pixel format (5-6-5 when the pixel depth is 16,
// else 8-8-8), black when created, drawn without anti-aliasing. Coordinates are signed 16-bit,
// origin top left, x to the right, y down. Angles are degrees, 0 pointing right (+x) and
// growing counter-clockwise as seen on the screen.

#include <cairo.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "macro_runtime/graphics_types.h"
#include "panelsim/graphics/canvas_memory.h"
#include "panelsim/project/project_file.h"

namespace panelsim {

constexpr int32_t kMaxCanvasSide = 4096;
constexpr int kMaxLiveCanvases = 16;
constexpr int kMaxArcRadius = 4095;
constexpr int kMaxArcSpan = 360;
// The most points of one line or polygon: what the library's point buffers hold. It bounds the
// cost of a request (a self-crossing polygon of n points has about n*n/4 crossings).
constexpr int32_t kMaxDrawPoints = 8192;

struct Canvas {
  CanvasHandle handle = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::string creator;             // the macro that created it
  cairo_surface_t* surface = nullptr;
};

// The Cairo format of the panel's pixels.
cairo_format_t panel_format(const PanelConfig& panel);

class CanvasStore {
 public:
  explicit CanvasStore(const PanelConfig& panel) : panel_(panel), memory_(kMaxLiveCanvases) {}
  ~CanvasStore();
  CanvasStore(const CanvasStore&) = delete;
  CanvasStore& operator=(const CanvasStore&) = delete;

  // Returns the new handle (1, 2, ...; never reused), or 0 with an error code in *error.
  CanvasHandle create(int32_t width, int32_t height, const std::string& creator, int32_t* error);
  // Returns nullptr for a handle that names no live canvas.
  Canvas* find(CanvasHandle handle);
  bool free(CanvasHandle handle);
  // Releases every live canvas and returns what they were, for the report.
  std::vector<Canvas> release_all();
  size_t live() const { return canvases_.size(); }

 private:
  PanelConfig panel_;
  CanvasMemory memory_;  // before the canvases, which hand their pages back to it
  std::map<CanvasHandle, Canvas> canvases_;
  CanvasHandle next_ = 1;
};

// Drawing; each returns 0 or an error code of error_codes.h (kTooManyPoints above kMaxDrawPoints).
int32_t draw_polyline(Canvas& canvas, const CanvasPoint* points, int32_t count,
                      const LineStyle& style, const PanelConfig& panel);
int32_t draw_polygon(Canvas& canvas, const CanvasPoint* points, int32_t count,
                     const FillStyle& style, const PanelConfig& panel);
int32_t draw_pie(Canvas& canvas, const ArcGeometry& geometry, int32_t start, int32_t end,
                 const FillStyle& style, const PanelConfig& panel);

// The points of an arc from `start` to `end` degrees (towards `end`, so end < start runs
// clockwise), one every `step` degrees (`option` 0 means 1 degree; 1 to 360 name the step),
// the last exactly at `end`. Writes at most 361 points to `out` and returns how many, or a
// negative error code (-kArcRange, -kBadArgument).
int32_t arc_points(const ArcGeometry& geometry, const ArcAngles& angles, int32_t option,
                   CanvasPoint* out);

}  // namespace panelsim

#endif
