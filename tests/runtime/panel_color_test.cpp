// _FRgb and _HmiColorBits decide from what "LoadSysInfo" fills in, asked anew on every call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.h"

namespace {

using test_support::Answer;
using test_support::FakeHost;
using test_support::Request;

// Makes the fake answer the system info request with the given values. The handler holds copies of
// them, so it stays valid after this function returns, and a second call on the same fake replaces
// the first. The block's bytes are checked before they are filled, since a runtime that writes
// nothing must leave the wrappers reading zeros.
void serve_sys_info(FakeHost& fake, uint32_t flags, int32_t color_bits, int32_t pixel_bits) {
  fake.respond(MACRO_CMD_LOAD_SYS_INFO, [=](const Request&, void* params) {
    // The record holds a pointer to the caller's block, so the writes below land directly in the
    // wrapper's own memory.
    SysInfo* info = static_cast<LoadSysInfoParam*>(params)->info;
    for (size_t i = 0; i < sizeof *info; ++i) {
      EXPECT_EQ(reinterpret_cast<uint8_t*>(info)[i], 0) << "the caller zeroes the block";
    }
    info->flags = flags;
    info->color_bits = color_bits;
    info->pixel_bits = pixel_bits;
    return Answer{1, {}};
  });
}

// One colour with the packed value expected for each channel order. The channels are plain ints so
// that rows can pass values outside 0 to 255.
struct ColorCase {
  int32_t pixel_bits;
  int red, green, blue;
  int red_high, blue_high;  // expected with order flag 0 and 1
};
void PrintTo(const ColorCase& c, std::ostream* out) {
  *out << c.pixel_bits << " bits, rgb " << c.red << ", " << c.green << ", " << c.blue;
}

class FRgbTest : public testing::TestWithParam<ColorCase> {};

TEST_P(FRgbTest, PacksTheChannelsInThePanelsLayout) {
  const ColorCase& c = GetParam();
  for (const uint32_t flag : {0u, 1u}) {
    FakeHost fake;
    // The colour depth of 99 is a decoy: the layout must follow from pixel_bits alone.
    serve_sys_info(fake, flag, 99, c.pixel_bits);
    EXPECT_EQ(_FRgb(c.red, c.green, c.blue, fake.host()), flag ? c.blue_high : c.red_high)
        << "pixel bits " << c.pixel_bits << " flag " << flag;
    EXPECT_EQ(fake.count(MACRO_CMD_LOAD_SYS_INFO), 1u);
  }
}

// With 16 bits, red and blue keep their top 5 bits and green its top 6: 0x12, 0x34, 0x56 become 2,
// 13, 10, which pack to 0x11AA, or to 0x51A2 with blue high. The rows with 0, 15, 24 and 32 bits
// expect 8-8-8, so 16 is the special case here. In the last row 0x1FF, -1 and 0x100 are cut to
// 0xFF, 0xFF and 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FRgbTest,
    testing::Values(ColorCase{16, 255, 0, 0, 0xF800, 0x001F}, ColorCase{16, 0, 255, 0, 0x07E0, 0x07E0},
                    ColorCase{16, 0, 0, 255, 0x001F, 0xF800}, ColorCase{16, 255, 255, 255, 0xFFFF, 0xFFFF},
                    ColorCase{16, 7, 3, 7, 0x0000, 0x0000}, ColorCase{16, 8, 4, 8, 0x0821, 0x0821},
                    ColorCase{16, 0x12, 0x34, 0x56, 0x11AA, 0x51A2},
                    ColorCase{16, 0x1FF, 0, 0, 0xF800, 0x001F},  // only the low 8 bits count
                    ColorCase{24, 255, 0, 0, 0xFF0000, 0x0000FF}, ColorCase{24, 0, 255, 0, 0x00FF00, 0x00FF00},
                    ColorCase{24, 0x12, 0x34, 0x56, 0x123456, 0x563412},
                    ColorCase{32, 0x12, 0x34, 0x56, 0x123456, 0x563412},
                    ColorCase{0, 0x12, 0x34, 0x56, 0x123456, 0x563412},
                    ColorCase{15, 0x1FF, -1, 0x100, 0xFFFF00, 0x00FFFF}),
    [](const testing::TestParamInfo<ColorCase>& tested) {
      const ColorCase& c = tested.param;
      // The mask turns -1 into 65535, because a test name cannot hold a minus sign. The index
      // keeps names unique, which GoogleTest requires, even if two rows mask to the same numbers.
      return "bits" + std::to_string(c.pixel_bits) + "_rgb_" + std::to_string(c.red & 0xFFFF) +
             "_" + std::to_string(c.green & 0xFFFF) + "_" + std::to_string(c.blue & 0xFFFF) +
             "_" + std::to_string(tested.index);
    });

// The first value sets every bit except bit 0 and must still give red high, so a plain test for
// nonzero flags would fail here.
TEST(PanelColor, OnlyBitZeroOfTheFlagsSwitchesTheOrder) {
  FakeHost fake;
  serve_sys_info(fake, 0xFFFFFFFEu, 16, 16);
  EXPECT_EQ(_FRgb(255, 0, 0, fake.host()), 0xF800);
  serve_sys_info(fake, 0xFFFFFFFFu, 16, 16);
  EXPECT_EQ(_FRgb(255, 0, 0, fake.host()), 0x001F);
}

// The two depths are given different values and then exchanged, so a wrapper that reads the wrong
// field fails in at least one half.
TEST(PanelColor, ColorBitsComesFromOffsetEightAndLayoutFromOffsetTwelve) {
  FakeHost fake;
  serve_sys_info(fake, 0, 16, 24);
  EXPECT_EQ(_HmiColorBits(fake.host()), 16);
  EXPECT_EQ(_FRgb(255, 0, 0, fake.host()), 0xFF0000) << "offset 12 chooses 8-8-8";
  serve_sys_info(fake, 0, 24, 16);
  EXPECT_EQ(_HmiColorBits(fake.host()), 24);
  EXPECT_EQ(_FRgb(255, 0, 0, fake.host()), 0xF800);
  // Two wrappers called twice each make four requests.
  EXPECT_EQ(fake.count(MACRO_CMD_LOAD_SYS_INFO), 4u) << "never cached";
}

// No handler is installed, so the zeroed block comes back untouched. Pixel bits 0 select 8-8-8 and
// flag 0 selects red high, and the failure itself is visible in the error word alone.
TEST(PanelColor, ARuntimeThatFillsNothingGivesDepthZeroAndRedHigh888) {
  FakeHost fake;
  fake.default_answer = Answer{0, 2};
  EXPECT_EQ(_HmiColorBits(fake.host()), 0);
  EXPECT_EQ(_FRgb(0x12, 0x34, 0x56, fake.host()), 0x123456);
  EXPECT_EQ(GetError(), 2);
}

}  // namespace
