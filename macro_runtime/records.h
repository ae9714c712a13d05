#ifndef MACRO_RUNTIME_RECORDS_H
#define MACRO_RUNTIME_RECORDS_H

// The parameter record of every HostCall command, shared by the library and the runtime.
//
// On the panel (32-bit little-endian ARM) every record is a run of 4-byte words with the layout
// asserted at the end of this file. On 64-bit hosts the rule is:
//   - a word that carries an address is a pointer and widens to 8 bytes;
//   - a generic argument word (MacroWord: the words whose meaning the runtime's service defines)
//     is pointer-wide, so that an address fits in it;
//   - every other field (element index, byte count, type code, width, height, point count,
//     canvas handle, reserved words) stays 32-bit, and the compiler's natural alignment applies.
// Records live in the caller's stack frame and only for the duration of one HostCall; every
// buffer, string, point list and style they point to is the caller's, valid until the call
// returns (the runtime keeps no pointer into any of them).

#include <stddef.h>
#include <stdint.h>

#include "export.h"
#include "graphics_types.h"
#include "limits.h"

MACRO_EXTERN_C_BEGIN

// A generic argument word: 32 bits on the panel, pointer-wide on 64-bit hosts.
typedef intptr_t MacroWord;

// Data type codes of "ByteOrder".
typedef int32_t MacroDataType;
#define MACRO_TYPE_WORD 1
#define MACRO_TYPE_DWORD 2
#define MACRO_TYPE_FLOAT 3

// ---- Variable access ----

// "GetMem" and "SetMem": copy `count` bytes between `buffer` and the variable, from element `index`.
typedef struct MemParam {
  void* buffer;          // "GetMem": written by the runtime; "SetMem": read
  const char* macro_id;  // owner of the variable
  const char* name;      // variable name
  int32_t index;         // first element, in the variable's element size
  uint32_t count;        // bytes, MACRO_MAX_TRANSFER_CHUNK at most
} MemParam;

// Register information block, zeroed by the caller and filled by "LoadRegInfo".
typedef struct RegInfo {
  int32_t element_size;   // bytes per element: the only word the library reads
  int32_t element_count;  // elements in the variable
  int32_t reserved[MACRO_REG_INFO_WORDS - 2];
} RegInfo;

// "LoadRegInfo": the caller zeroes the whole record before setting the first three fields.
typedef struct LoadRegInfoParam {
  RegInfo* block;  // caller's block, filled by the runtime
  const char* macro_id;
  const char* name;
  uint32_t reserved[5];
} LoadRegInfoParam;

// "ByteOrder": reorders `buffer` in place between the variable's order and the native order.
typedef struct ByteOrderParam {
  void* buffer;
  const char* macro_id;
  const char* name;
  int32_t index;
  uint32_t count;
  MacroDataType type;  // MACRO_TYPE_WORD, MACRO_TYPE_DWORD or MACRO_TYPE_FLOAT
} ByteOrderParam;

// ---- Host services: word k holds the function's k-th argument ----

// "CallMacro": the address of the target's ID string (not a copy).
typedef struct CallMacroParam {
  const char* target_id;
} CallMacroParam;

typedef struct DelayParam { MacroWord arg[1]; } DelayParam;
typedef struct OutportParam { MacroWord arg[3]; } OutportParam;
typedef struct InportParam { MacroWord arg[4]; } InportParam;
typedef struct SetComParamParam { MacroWord arg[6]; } SetComParamParam;
typedef struct DebugParam { MacroWord arg[3]; } DebugParam;

typedef struct OpenSocketParam { MacroWord arg[3]; } OpenSocketParam;
typedef struct AcceptSocketParam { MacroWord arg[1]; } AcceptSocketParam;
typedef struct SendSocketParam { MacroWord arg[3]; } SendSocketParam;
typedef struct RecvSocketParam { MacroWord arg[4]; } RecvSocketParam;
typedef struct CloseSocketParam { MacroWord arg[1]; } CloseSocketParam;

// "SqlCmd" and "SqlCmdEx"; "SqlSelect" and "SqlSelectEx"; "SqlFree".
typedef struct SqlCmdParam { MacroWord arg[2]; } SqlCmdParam;
typedef struct SqlSelectParam { MacroWord arg[5]; } SqlSelectParam;
typedef struct SqlFreeParam { MacroWord arg[1]; } SqlFreeParam;

// "Utf16Strlen"; the four converters share one record.
typedef struct Utf16StrlenParam { MacroWord arg[1]; } Utf16StrlenParam;
typedef struct TextConvertParam { MacroWord arg[2]; } TextConvertParam;

// ---- Panel and canvas ----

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
  const CanvasPoint* points;
  int32_t count;
  const LineStyle* style;
  CanvasHandle canvas;
} DrawLineParam;

// "DrawPolygon": a polygon closed from the last point back to the first.
typedef struct DrawPolygonParam {
  const CanvasPoint* points;
  int32_t count;
  const FillStyle* style;
  CanvasHandle canvas;
} DrawPolygonParam;

// "LoadArcPt": the runtime writes the arc's points to `out` and answers their number.
typedef struct LoadArcPtParam {
  MacroWord geometry;  // address of an ArcGeometry
  const ArcAngles* angles;
  CanvasPoint* out;    // caller's buffer; the record carries no capacity
  MacroWord option;
} LoadArcPtParam;

// "Render": shows the canvas on the panel.
typedef struct RenderParam {
  CanvasHandle canvas;
  MacroWord arg[3];
} RenderParam;

// "DrawPie": six words.
typedef struct DrawPieParam { MacroWord arg[6]; } DrawPieParam;

// ---- The panel's layouts ----
#if UINTPTR_MAX == 0xFFFFFFFFu
#define MACRO_RECORD_SIZE(type, bytes) \
  MACRO_STATIC_ASSERT(sizeof(type) == (bytes), #type " has the panel's size")
#define MACRO_RECORD_OFFSET(type, field, at) \
  MACRO_STATIC_ASSERT(offsetof(type, field) == (at), #type "." #field " at the panel's offset")

MACRO_RECORD_SIZE(MemParam, 20);
MACRO_RECORD_OFFSET(MemParam, buffer, 0);
MACRO_RECORD_OFFSET(MemParam, macro_id, 4);
MACRO_RECORD_OFFSET(MemParam, name, 8);
MACRO_RECORD_OFFSET(MemParam, index, 12);
MACRO_RECORD_OFFSET(MemParam, count, 16);
MACRO_RECORD_SIZE(RegInfo, 32);
MACRO_RECORD_SIZE(LoadRegInfoParam, 32);
MACRO_RECORD_OFFSET(LoadRegInfoParam, block, 0);
MACRO_RECORD_OFFSET(LoadRegInfoParam, macro_id, 4);
MACRO_RECORD_OFFSET(LoadRegInfoParam, name, 8);
MACRO_RECORD_OFFSET(LoadRegInfoParam, reserved, 12);
MACRO_RECORD_SIZE(ByteOrderParam, 24);
MACRO_RECORD_OFFSET(ByteOrderParam, index, 12);
MACRO_RECORD_OFFSET(ByteOrderParam, count, 16);
MACRO_RECORD_OFFSET(ByteOrderParam, type, 20);

MACRO_RECORD_SIZE(CallMacroParam, 4);
MACRO_RECORD_SIZE(DelayParam, 4);
MACRO_RECORD_SIZE(OutportParam, 12);
MACRO_RECORD_SIZE(InportParam, 16);
MACRO_RECORD_SIZE(SetComParamParam, 24);
MACRO_RECORD_SIZE(DebugParam, 12);
MACRO_RECORD_SIZE(OpenSocketParam, 12);
MACRO_RECORD_SIZE(AcceptSocketParam, 4);
MACRO_RECORD_SIZE(SendSocketParam, 12);
MACRO_RECORD_SIZE(RecvSocketParam, 16);
MACRO_RECORD_SIZE(CloseSocketParam, 4);
MACRO_RECORD_SIZE(SqlCmdParam, 8);
MACRO_RECORD_SIZE(SqlSelectParam, 20);
MACRO_RECORD_SIZE(SqlFreeParam, 4);
MACRO_RECORD_SIZE(Utf16StrlenParam, 4);
MACRO_RECORD_SIZE(TextConvertParam, 8);

MACRO_RECORD_SIZE(SysInfo, MACRO_SYS_INFO_SIZE);
MACRO_RECORD_OFFSET(SysInfo, flags, 0);
MACRO_RECORD_OFFSET(SysInfo, color_bits, 8);
MACRO_RECORD_OFFSET(SysInfo, pixel_bits, 12);
MACRO_RECORD_SIZE(LoadSysInfoParam, 4);
MACRO_RECORD_SIZE(CreateCanvasParam, 8);
MACRO_RECORD_SIZE(FreeCanvasParam, 4);
MACRO_RECORD_SIZE(DrawLineParam, 16);
MACRO_RECORD_OFFSET(DrawLineParam, count, 4);
MACRO_RECORD_OFFSET(DrawLineParam, style, 8);
MACRO_RECORD_OFFSET(DrawLineParam, canvas, 12);
MACRO_RECORD_SIZE(DrawPolygonParam, 16);
MACRO_RECORD_OFFSET(DrawPolygonParam, style, 8);
MACRO_RECORD_OFFSET(DrawPolygonParam, canvas, 12);
MACRO_RECORD_SIZE(LoadArcPtParam, 16);
MACRO_RECORD_OFFSET(LoadArcPtParam, angles, 4);
MACRO_RECORD_OFFSET(LoadArcPtParam, out, 8);
MACRO_RECORD_OFFSET(LoadArcPtParam, option, 12);
MACRO_RECORD_SIZE(RenderParam, 16);
MACRO_RECORD_OFFSET(RenderParam, arg, 4);
MACRO_RECORD_SIZE(DrawPieParam, 24);

#undef MACRO_RECORD_SIZE
#undef MACRO_RECORD_OFFSET
#endif

MACRO_EXTERN_C_END

#endif
