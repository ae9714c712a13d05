#ifndef MACRO_RUNTIME_GRAPHICS_H
#define MACRO_RUNTIME_GRAPHICS_H

// Panel colours and the runtime's canvas. Point lists and styles are the caller's and are passed
// by address; they need to live only until the call returns.

#include "graphics_types.h"
#include "host_call.h"
#include "canvas_records.h"

MACRO_EXTERN_C_BEGIN

// Asks "LoadSysInfo" on every call. Returns the panel's colour depth, 0 when the runtime filled
// nothing.
MACRO_EXPORT int _HmiColorBits(HostCall host);
// Asks "LoadSysInfo" on every call and packs the low 8 bits of each channel in the panel's
// layout (8-8-8 red high when the runtime filled nothing). Returns the HmiColor.
MACRO_EXPORT int _FRgb(int red, int green, int blue, HostCall host);

// Each makes one request and returns the runtime's answer unchanged.
// Returns the new canvas's handle as the runtime gives it.
MACRO_EXPORT int _CreateCanvas(int32_t width, int32_t height, HostCall host);
MACRO_EXPORT int _FreeCanvas(CanvasHandle canvas, HostCall host);
// An open polyline: the last point is not joined to the first.
MACRO_EXPORT MACRO_WRITES int _DrawLines(const CanvasPoint* points, int32_t count, const LineStyle* style,
                                         CanvasHandle canvas, HostCall host);
// A polygon closed from the last point back to the first.
MACRO_EXPORT MACRO_WRITES int _DrawPolygon(const CanvasPoint* points, int32_t count, const FillStyle* style,
                                           CanvasHandle canvas, HostCall host);
// Has the runtime write the arc's points to `out`; returns their number. `out` must hold every
// point the runtime can produce for one arc.
MACRO_EXPORT int _LoadArcPt(MacroWord geometry, const ArcAngles* angles, CanvasPoint* out,
                            MacroWord option, HostCall host);
MACRO_EXPORT MACRO_WRITES int _RenderCanvas(CanvasHandle canvas, MacroWord a2, MacroWord a3, MacroWord a4,
                                            HostCall host);
MACRO_EXPORT MACRO_WRITES int _DrawPie(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, MacroWord a5,
                                       MacroWord a6, HostCall host);

// A full circle from "LoadArcPt" {0, 360}: filled with `fill` (if not null), then outlined with
// `outline` (if not null), the outline closed by repeating its first point. Returns the last
// drawing request's answer, 0 when nothing was drawn. An answer below 1 point draws nothing; the
// fill takes at most 8192 points and the outline at most 8191 plus the closing point.
MACRO_EXPORT MACRO_WRITES int _DrawCycle(MacroWord geometry, const LineStyle* outline, const FillStyle* fill,
                                         CanvasHandle canvas, HostCall host);
// The open outline of the arc between `angles`. Returns the "DrawLine" answer; 0 without drawing
// when "LoadArcPt" answered below 1 point. At most 8192 points are drawn.
MACRO_EXPORT MACRO_WRITES int _DrawArc(MacroWord geometry, const ArcAngles* angles, const LineStyle* style,
                                       CanvasHandle canvas, HostCall host);

MACRO_EXTERN_C_END

#endif
