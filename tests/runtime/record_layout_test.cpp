// Record layouts: the panel's 32-bit offsets, and the widening rule on 64-bit hosts (addresses
// and generic words pointer-wide, every other field 32-bit).
#include <gtest/gtest.h>

#include <cstddef>

#include "macro_runtime/macro_api.h"

namespace {

constexpr bool kPanel = sizeof(void*) == 4;

struct Layout {
  const char* record;
  size_t size;
  size_t panel_size;  // on the 32-bit panel
  size_t host64_size; // on a 64-bit host
};

#define LAYOUT(type, panel, host64) Layout{#type, sizeof(type), panel, host64}

TEST(RecordLayout, SizesFollowThePanelOrTheWideningRule) {
  const Layout layouts[] = {
      LAYOUT(MemParam, 20, 32),          LAYOUT(LoadRegInfoParam, 32, 48),
      LAYOUT(RegInfo, 32, 32),           LAYOUT(ByteOrderParam, 24, 40),
      LAYOUT(CallMacroParam, 4, 8),      LAYOUT(DelayParam, 4, 8),
      LAYOUT(OutportParam, 12, 24),      LAYOUT(InportParam, 16, 32),
      LAYOUT(SetComParamParam, 24, 48),  LAYOUT(DebugParam, 12, 24),
      LAYOUT(OpenSocketParam, 12, 24),   LAYOUT(AcceptSocketParam, 4, 8),
      LAYOUT(SendSocketParam, 12, 24),   LAYOUT(RecvSocketParam, 16, 32),
      LAYOUT(CloseSocketParam, 4, 8),    LAYOUT(SqlCmdParam, 8, 16),
      LAYOUT(SqlSelectParam, 20, 40),    LAYOUT(SqlFreeParam, 4, 8),
      LAYOUT(Utf16StrlenParam, 4, 8),    LAYOUT(TextConvertParam, 8, 16),
      LAYOUT(SysInfo, 64, 64),           LAYOUT(LoadSysInfoParam, 4, 8),
      LAYOUT(CreateCanvasParam, 8, 8),   LAYOUT(FreeCanvasParam, 4, 4),
      LAYOUT(DrawLineParam, 16, 32),     LAYOUT(DrawPolygonParam, 16, 32),
      LAYOUT(LoadArcPtParam, 16, 32),    LAYOUT(RenderParam, 16, 32),
      LAYOUT(DrawPieParam, 24, 48),      LAYOUT(CanvasPoint, 4, 4),
      LAYOUT(ArcAngles, 4, 4),           LAYOUT(LineStyle, 8, 8),
      LAYOUT(CanDumpRecord, 16, 16),     LAYOUT(BeepRequest, 8, 8),
  };
  for (const Layout& l : layouts) {
    EXPECT_EQ(l.size, kPanel ? l.panel_size : l.host64_size) << l.record;
  }
}

struct Field {
  const char* name;
  size_t offset;
  size_t panel_offset;
  size_t host64_offset;
};

#define FIELD(type, field, panel, host64) Field{#type "." #field, offsetof(type, field), panel, host64}

TEST(RecordLayout, FieldOffsets) {
  const Field fields[] = {
      FIELD(MemParam, buffer, 0, 0),          FIELD(MemParam, macro_id, 4, 8),
      FIELD(MemParam, name, 8, 16),           FIELD(MemParam, index, 12, 24),
      FIELD(MemParam, count, 16, 28),         FIELD(LoadRegInfoParam, reserved, 12, 24),
      FIELD(ByteOrderParam, index, 12, 24),   FIELD(ByteOrderParam, count, 16, 28),
      FIELD(ByteOrderParam, type, 20, 32),    FIELD(SysInfo, flags, 0, 0),
      FIELD(SysInfo, color_bits, 8, 8),       FIELD(SysInfo, pixel_bits, 12, 12),
      FIELD(DrawLineParam, count, 4, 8),      FIELD(DrawLineParam, style, 8, 16),
      FIELD(DrawLineParam, canvas, 12, 24),   FIELD(LoadArcPtParam, angles, 4, 8),
      FIELD(LoadArcPtParam, out, 8, 16),      FIELD(LoadArcPtParam, option, 12, 24),
      FIELD(RenderParam, arg, 4, 8),          FIELD(CanDumpRecord, length, 2, 2),
      FIELD(CanDumpRecord, id, 4, 4),         FIELD(CanDumpRecord, data, 8, 8),
  };
  for (const Field& f : fields) {
    EXPECT_EQ(f.offset, kPanel ? f.panel_offset : f.host64_offset) << f.name;
  }
}

TEST(RecordLayout, GenericWordsHoldAnAddress) {
  EXPECT_EQ(sizeof(MacroWord), sizeof(void*));
  static const char text[] = "x";
  const MacroWord word = reinterpret_cast<MacroWord>(text);
  EXPECT_EQ(reinterpret_cast<const char*>(word), text);
}

}  // namespace
