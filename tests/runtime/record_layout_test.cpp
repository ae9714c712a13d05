// Record layouts on 64-bit hosts: addresses and generic words pointer-wide, every other field
// 32-bit. The panel's 32-bit layouts are static_asserts in the record headers, checked by every
// 32-bit build; this file has nothing to check there.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "macro_runtime/macro_api.h"

#if UINTPTR_MAX > 0xFFFFFFFFu
namespace {

// One named measurement, used for both record sizes and field offsets, with the name printed when
// a check fails.
struct Layout {
  const char* record;
  size_t size;
  size_t expected;
};

// The type is also turned into text, so that a failure names the record and not just a position in
// the table.
#define LAYOUT(type, bytes) Layout{#type, sizeof(type), bytes}

// Padding explains many of these sizes. DrawLineParam is an 8-byte address, a 4-byte count with 4
// bytes of padding, another address, and a 4-byte canvas padded to the end: 32 bytes.
// ByteOrderParam ends its fields at 36 and is rounded up to 40.
TEST(RecordLayout, SizesFollowTheWideningRule) {
  const Layout layouts[] = {
      LAYOUT(MemParam, 32),          LAYOUT(LoadRegInfoParam, 48),
      LAYOUT(ByteOrderParam, 40),    LAYOUT(CallMacroParam, 8),
      LAYOUT(DelayParam, 8),         LAYOUT(OutportParam, 24),
      LAYOUT(InportParam, 32),       LAYOUT(SetComParamParam, 48),
      LAYOUT(DebugParam, 24),        LAYOUT(OpenSocketParam, 24),
      LAYOUT(AcceptSocketParam, 8),  LAYOUT(SendSocketParam, 24),
      LAYOUT(RecvSocketParam, 32),   LAYOUT(CloseSocketParam, 8),
      LAYOUT(SqlCmdParam, 16),       LAYOUT(SqlSelectParam, 40),
      LAYOUT(SqlFreeParam, 8),       LAYOUT(Utf16StrlenParam, 8),
      LAYOUT(TextConvertParam, 16),  LAYOUT(LoadSysInfoParam, 8),
      LAYOUT(DrawLineParam, 32),     LAYOUT(DrawPolygonParam, 32),
      LAYOUT(LoadArcPtParam, 32),    LAYOUT(RenderParam, 32),
      LAYOUT(DrawPieParam, 48),
  };
  // These checks do not stop at the first failure, so one run reports each record whose size
  // differs.
  for (const Layout& l : layouts) EXPECT_EQ(l.size, l.expected) << l.record;
}

#define FIELD(type, field, at) Layout{#type "." #field, offsetof(type, field), at}

// Sizes alone would miss two exchanged fields of equal width, so offsets are checked too. In
// MemParam the index at 24 and the count at 28 share one 8-byte slot, whereas the count at 8 in
// DrawLineParam is followed by padding because an address comes next.
TEST(RecordLayout, FieldOffsetsFollowTheWideningRule) {
  const Layout fields[] = {
      FIELD(MemParam, macro_id, 8),         FIELD(MemParam, name, 16),
      FIELD(MemParam, index, 24),           FIELD(MemParam, count, 28),
      FIELD(LoadRegInfoParam, reserved, 24), FIELD(ByteOrderParam, index, 24),
      FIELD(ByteOrderParam, count, 28),     FIELD(ByteOrderParam, type, 32),
      FIELD(DrawLineParam, count, 8),       FIELD(DrawLineParam, style, 16),
      FIELD(DrawLineParam, canvas, 24),     FIELD(LoadArcPtParam, angles, 8),
      FIELD(LoadArcPtParam, out, 16),       FIELD(LoadArcPtParam, option, 24),
      FIELD(RenderParam, arg, 8),
  };
  for (const Layout& f : fields) EXPECT_EQ(f.size, f.expected) << f.record;
}

}  // namespace
#endif
