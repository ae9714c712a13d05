#ifndef MACRO_RUNTIME_CANVAS_RECORDS_H
#define MACRO_RUNTIME_CANVAS_RECORDS_H

// Records of the panel and canvas commands: "LoadSysInfo", "CreateCanvas", "FreeCanvas",
// "DrawLine", "DrawPolygon", "LoadArcPt", "Render" and "DrawPie".

#include "graphics_types.h"
#include "limits.h"
#include "record_layout.h"

MACRO_EXTERN_C_BEGIN

// Bit 0 of SysInfo.flags: blue high, red low.
#define MACRO_SYS_FLAG_BLUE_HIGH 1u

// System information, zeroed by the caller and filled by "LoadSysInfo". The library reads
// `flags`, `color_bits` and `pixel_bits`; the runtime may fill the rest.
typedef struct SysInfo {
  uint32_t flags;
  uint32_t reserved0;
  int32_t color_bits;     // colour depth, bits per pixel
  int32_t pixel_bits;     // pixel depth; exactly 16 selects the 5-6-5 layout
  int32_t screen_width;   // pixels
  int32_t screen_height;  // pixels
  uint32_t reserved[10];
} SysInfo;

typedef struct LoadSysInfoParam {
  // The caller's block, valid until the request returns; the runtime fills it.
  SysInfo* info;
} LoadSysInfoParam;

typedef struct CreateCanvasParam {
  int32_t width;
  int32_t height;
} CreateCanvasParam;

typedef struct FreeCanvasParam {
  CanvasHandle canvas;
} FreeCanvasParam;

// "DrawLine": an open polyline through `count` points.
typedef struct DrawLineParam {
  // The caller's `count` points, read during the request only.
  const CanvasPoint* points;
  int32_t count;
  // The caller's style, read during the request only.
  const LineStyle* style;
  CanvasHandle canvas;
} DrawLineParam;

// "DrawPolygon": a polygon closed from the last point back to the first.
typedef struct DrawPolygonParam {
  // The caller's `count` points, read during the request only.
  const CanvasPoint* points;
  int32_t count;
  // The caller's style, read during the request only.
  const FillStyle* style;
  CanvasHandle canvas;
} DrawPolygonParam;

// "LoadArcPt": the runtime writes the arc's points to `out` and answers their number.
typedef struct LoadArcPtParam {
  // The address of the caller's ArcGeometry, read during the request only.
  MacroWord geometry;
  // The caller's angles, read during the request only.
  const ArcAngles* angles;
  // The caller's buffer, valid until the request returns; the record carries no capacity.
  CanvasPoint* out;
  MacroWord option;
} LoadArcPtParam;

// "Render": shows the canvas on the panel.
typedef struct RenderParam {
  CanvasHandle canvas;
  MacroWord arg[3];
} RenderParam;

// "DrawPie": six generic words (record_layout.h); the geometry and the style are the caller's,
// read during the request only.
#define MACRO_WORDS_DRAW_PIE(X)                                                        \
  X(geometry, Address, 0) X(start, Value, 0) X(end, Value, 0) X(style, Address, 0) \
  X(canvas, Handle, "canvas #") X(reserved, Value, 0)
typedef struct DrawPieParam { MacroWord arg[MACRO_WORD_COUNT(MACRO_WORDS_DRAW_PIE)]; } DrawPieParam;

MACRO_EXTERN_C_END

MACRO_STATIC_ASSERT(sizeof(SysInfo) == MACRO_SYS_INFO_SIZE, "SysInfo fills the whole block");
MACRO_STATIC_ASSERT(offsetof(SysInfo, flags) == 0, "SysInfo.flags at offset 0");
MACRO_STATIC_ASSERT(offsetof(SysInfo, color_bits) == 8, "SysInfo.color_bits at offset 8");
MACRO_STATIC_ASSERT(offsetof(SysInfo, pixel_bits) == 12, "SysInfo.pixel_bits at offset 12");
MACRO_PANEL_SIZE(LoadSysInfoParam, 4);
MACRO_STATIC_ASSERT(sizeof(CreateCanvasParam) == 8, "CreateCanvasParam is two words");
MACRO_STATIC_ASSERT(sizeof(FreeCanvasParam) == 4, "FreeCanvasParam is one word");
MACRO_PANEL_SIZE(DrawLineParam, 16);
MACRO_PANEL_OFFSET(DrawLineParam, count, 4);
MACRO_PANEL_OFFSET(DrawLineParam, style, 8);
MACRO_PANEL_OFFSET(DrawLineParam, canvas, 12);
MACRO_PANEL_SIZE(DrawPolygonParam, 16);
MACRO_PANEL_OFFSET(DrawPolygonParam, style, 8);
MACRO_PANEL_OFFSET(DrawPolygonParam, canvas, 12);
MACRO_PANEL_SIZE(LoadArcPtParam, 16);
MACRO_PANEL_OFFSET(LoadArcPtParam, angles, 4);
MACRO_PANEL_OFFSET(LoadArcPtParam, out, 8);
MACRO_PANEL_OFFSET(LoadArcPtParam, option, 12);
MACRO_PANEL_SIZE(RenderParam, 16);
MACRO_PANEL_OFFSET(RenderParam, arg, 4);
MACRO_PANEL_SIZE(DrawPieParam, 24);

#endif
