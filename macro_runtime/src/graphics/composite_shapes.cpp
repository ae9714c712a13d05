// _DrawCycle and _DrawArc: "LoadArcPt" into a stack buffer, then the drawing requests.
#include "macro_runtime/graphics.h"

namespace {

constexpr int32_t kCapacity = MACRO_ARC_POINT_CAPACITY;

int32_t at_most(int32_t count, int32_t limit) { return count < limit ? count : limit; }

}  // namespace

extern "C" {

int _DrawCycle(MacroWord geometry, const LineStyle* outline, const FillStyle* fill,
               CanvasHandle canvas, HostCall host) {
  const ArcAngles full_circle = {0, 360};
  CanvasPoint points[kCapacity];
  const int32_t delivered = _LoadArcPt(geometry, &full_circle, points, 0, host);
  // Below one point there is nothing to draw and no first point to repeat.
  if (delivered < 1) return 0;

  int result = 0;
  if (fill != nullptr) {
    result = _DrawPolygon(points, at_most(delivered, kCapacity), fill, canvas, host);
  }
  if (outline != nullptr) {
    const int32_t n = at_most(delivered, kCapacity - 1);  // room for the closing point
    points[n] = points[0];
    result = _DrawLines(points, n + 1, outline, canvas, host);
  }
  return result;
}

int _DrawArc(MacroWord geometry, const ArcAngles* angles, const LineStyle* style,
             CanvasHandle canvas, HostCall host) {
  CanvasPoint points[kCapacity];
  const int32_t delivered = _LoadArcPt(geometry, angles, points, 0, host);
  if (delivered < 1) return 0;
  return _DrawLines(points, at_most(delivered, kCapacity), style, canvas, host);
}

}
