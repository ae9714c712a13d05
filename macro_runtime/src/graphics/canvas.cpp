// Canvas wrappers: the canvas lives in the runtime; point lists and styles go by address.
#include "macro_runtime/commands.h"
#include "macro_runtime/graphics.h"
#include "src/request.h"

using macro_runtime::Command;
using macro_runtime::send;

extern "C" {

int _CreateCanvas(int32_t width, int32_t height, HostCall host) {
  // The record lives in this stack frame and the runtime gets its address, so it is valid only
  // until the host call returns.
  CreateCanvasParam record = {width, height};
  return send<Command::CREATE_CANVAS>(record, host);
}

int _FreeCanvas(CanvasHandle canvas, HostCall host) {
  FreeCanvasParam record = {canvas};
  return send<Command::FREE_CANVAS>(record, host);
}

int _DrawLines(const CanvasPoint* points, int32_t count, const LineStyle* style,
               CanvasHandle canvas, HostCall host) {
  // Points and style are not copied into the record, so both must stay valid until the host
  // returns.
  DrawLineParam record = {points, count, style, canvas};
  return send<Command::DRAW_LINE>(record, host);
}

int _DrawPolygon(const CanvasPoint* points, int32_t count, const FillStyle* style,
                 CanvasHandle canvas, HostCall host) {
  DrawPolygonParam record = {points, count, style, canvas};
  return send<Command::DRAW_POLYGON>(record, host);
}

int _LoadArcPt(MacroWord geometry, const ArcAngles* angles, CanvasPoint* out, MacroWord option,
               HostCall host) {
  // The size of `out` is not passed on, so the caller has to provide enough room. _DrawCycle and
  // _DrawArc take the answer as the number of points delivered and clamp it before they read the
  // buffer.
  LoadArcPtParam record = {geometry, angles, out, option};
  return send<Command::LOAD_ARC_PT>(record, host);
}

int _RenderCanvas(CanvasHandle canvas, MacroWord a2, MacroWord a3, MacroWord a4, HostCall host) {
  // The inner braces fill the member after the canvas with the three remaining words, in argument
  // order.
  RenderParam record = {canvas, {a2, a3, a4}};
  return send<Command::RENDER>(record, host);
}

int _DrawPie(MacroWord a1, MacroWord a2, MacroWord a3, MacroWord a4, MacroWord a5, MacroWord a6,
             HostCall host) {
  return macro_runtime::send_words<Command::DRAW_PIE>(host, a1, a2, a3, a4, a5, a6);
}

}
