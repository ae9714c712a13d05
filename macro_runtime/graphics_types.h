#ifndef MACRO_RUNTIME_GRAPHICS_TYPES_H
#define MACRO_RUNTIME_GRAPHICS_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "export.h"

MACRO_EXTERN_C_BEGIN

// A colour in the panel's pixel layout: 5-6-5 in the low 16 bits when the panel's pixel depth is
// 16, else 8-8-8 in the low 24 bits; bit 0 of the panel's flags puts blue high and red low.
typedef int32_t HmiColor;

// A canvas, named by the handle that "CreateCanvas" returned. The library never interprets it.
typedef int32_t CanvasHandle;

// One canvas point. The runtime takes both coordinates as signed 16-bit values, origin top left,
// x to the right, y down.
typedef struct CanvasPoint {
  int16_t x;
  int16_t y;
} CanvasPoint;

// An arc's angles in degrees; a full circle is {0, 360}.
typedef struct ArcAngles {
  int16_t start;
  int16_t end;
} ArcAngles;

// Line kinds of LineStyle.
typedef uint16_t LineKind;
#define MACRO_LINE_SOLID 1
#define MACRO_LINE_DASHED 2

// Style of the open polyline that "DrawLine" draws.
typedef struct LineStyle {
  // MACRO_LINE_SOLID (the only kind the project's macros use) or MACRO_LINE_DASHED.
  LineKind kind;
  // Line width in pixels.
  uint16_t size;
  HmiColor color;
} LineStyle;

// Fill kinds of FillStyle.
typedef uint16_t FillKind;
#define MACRO_FILL_NONE 0
#define MACRO_FILL_SOLID 1

// Style of the closed shapes of "DrawPolygon" and "DrawPie"; the library only passes its address.
typedef struct FillStyle {
  // MACRO_FILL_SOLID fills the shape with `fill_color`; MACRO_FILL_NONE leaves it empty.
  FillKind kind;
  // Width in pixels of the border drawn in `line_color`; 0 draws no border.
  uint16_t size;
  HmiColor fill_color;
  HmiColor line_color;
} FillStyle;

// The shape that the arc geometry word of "LoadArcPt" names: the word holds this record's address.
// The record is the caller's and needs to live only until the request returns.
typedef struct ArcGeometry {
  int16_t x;       // centre
  int16_t y;
  int16_t radius;  // in pixels, 0 to 4095
  int16_t reserved;
} ArcGeometry;

MACRO_STATIC_ASSERT(sizeof(CanvasPoint) == 4, "CanvasPoint is two 16-bit words");
MACRO_STATIC_ASSERT(sizeof(ArcAngles) == 4, "ArcAngles is two 16-bit words");
MACRO_STATIC_ASSERT(sizeof(LineStyle) == 8, "LineStyle is two 16-bit words and a colour");
MACRO_STATIC_ASSERT(offsetof(LineStyle, size) == 2, "LineStyle.size at offset 2");
MACRO_STATIC_ASSERT(offsetof(LineStyle, color) == 4, "LineStyle.color at offset 4");
MACRO_STATIC_ASSERT(sizeof(FillStyle) == 12, "FillStyle is two 16-bit words and two colours");
MACRO_STATIC_ASSERT(offsetof(FillStyle, fill_color) == 4, "FillStyle.fill_color at offset 4");
MACRO_STATIC_ASSERT(offsetof(FillStyle, line_color) == 8, "FillStyle.line_color at offset 8");
MACRO_STATIC_ASSERT(sizeof(ArcGeometry) == 8, "ArcGeometry is four 16-bit words");

MACRO_EXTERN_C_END

#endif
