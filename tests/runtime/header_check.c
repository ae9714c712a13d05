/* Uses the chief header the way a macro body does, so that C and C++ builds both see every
   declaration and record. */
#include "macro_runtime/macro_api.h"

int header_check_body(HostCall host);

int header_check_body(HostCall host) {
  CanvasPoint points[2] = {{0, 0}, {10, 10}};
  LineStyle style = {MACRO_LINE_SOLID, 2, 0};
  int canvas;
  style.color = _FRgb(0, 255, 0, host);
  canvas = _CreateCanvas(500, 500, host);
  _DrawLines(points, 2, &style, canvas, host);
  _RenderCanvas(canvas, 1, 0, 0, host);
  _FreeCanvas(canvas, host);
  _SetWord(macroID, "1", 0, (int16_t)_GetWord(macroID, "2", 0, host), host);
  return GetError() + (int)CRC16((const uint8_t*)"1", 1);
}
