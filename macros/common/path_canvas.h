#ifndef MACROS_COMMON_PATH_CANVAS_H
#define MACROS_COMMON_PATH_CANVAS_H

// Draws a stored path the way the project's plots show it: a 500 by 500 canvas, the first 32
// joints as one solid open polyline of width 2, rendered and freed. Shared by pathview and
// the two chain macros, which all make the same requests in the same order.

#include "macro_runtime/macro_api.h"

namespace path_canvas {

constexpr int32_t kCanvasWidth = 500;
constexpr int32_t kCanvasHeight = 500;
constexpr int32_t kDrawnPoints = 32;
constexpr LineKind kLineKind = MACRO_LINE_SOLID;
constexpr uint16_t kLineSize = 2;

// "CreateCanvas", "LoadSysInfo" (for the colour), "DrawLine", "Render", "FreeCanvas". The
// coordinates go into the points bit for bit; results and handles are passed on unchecked.
inline void show(const uint16_t* xs, const uint16_t* ys, int red, int green, int blue,
                 HostCall host) {
  const CanvasHandle canvas = _CreateCanvas(kCanvasWidth, kCanvasHeight, host);
  CanvasPoint points[kDrawnPoints];
  for (int32_t i = 0; i < kDrawnPoints; ++i) {
    points[i].x = static_cast<int16_t>(xs[i]);
    points[i].y = static_cast<int16_t>(ys[i]);
  }
  LineStyle style;
  style.kind = kLineKind;
  style.size = kLineSize;
  style.color = _FRgb(red, green, blue, host);
  _DrawLines(points, kDrawnPoints, &style, canvas, host);
  _RenderCanvas(canvas, 1, 0, 0, host);
  _FreeCanvas(canvas, host);
}

}  // namespace path_canvas

#endif
