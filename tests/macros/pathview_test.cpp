// pathview: two bulk reads, then the stored path drawn in white.
#include <gtest/gtest.h>

#include "canvas_capture.h"
#include "loaded_plugin.h"
#include "request_steps.h"
#include "support/variable_table.h"

namespace macro_tests {
namespace {

constexpr const char kId[] = "9e2c6a1f5b8d413781b8c6f2d8a7354a";

struct PathViewRun {
  test_support::FakeHost fake;
  LoadedPlugin plugin{"pathview"};
  test_support::VariableTable vars{fake, kId};
  CanvasCapture canvas{fake};

  int run() {
    EXPECT_TRUE(plugin.ok()) << plugin.error();
    return plugin.ok() ? plugin.run(fake.host()) : -1;
  }
};

TEST(PathView, ReadsBothPathsThenDrawsOnePicture) {
  PathViewRun run;
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(same_steps(recorded_steps(run.fake),
                         Steps().get_mem("1", 0, 70).get_mem("2", 0, 70).draw_picture().steps()));
  expect_picture_requests(run.fake.requests());
  // Both variables empty: 32 points at (0, 0), in white.
  EXPECT_EQ(run.canvas.drawn_count, 32);
  EXPECT_EQ(run.canvas.xs(), std::vector<uint16_t>(32, 0));
  EXPECT_EQ(run.canvas.ys(), std::vector<uint16_t>(32, 0));
  EXPECT_EQ(run.canvas.style.kind, MACRO_LINE_SOLID);
  EXPECT_EQ(run.canvas.style.size, 2);
  EXPECT_EQ(run.canvas.style.color, 0xFFFF) << "white on the 5-6-5 panel";
}

TEST(PathView, DrawsWords0To31BitForBit) {
  PathViewRun run;
  std::vector<uint16_t> xs, ys;
  for (int i = 0; i < 35; ++i) {
    // Words 32 to 34 get values that would show if they were drawn.
    const uint16_t x = i < 32 ? static_cast<uint16_t>(i * 1000) : 0x7777;
    const uint16_t y = i == 0 ? 0xFFFF : i == 1 ? 0x8000 : static_cast<uint16_t>(i);
    run.vars.set_word("1", i, x);
    run.vars.set_word("2", i, y);
    if (i < 32) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  run.run();
  EXPECT_EQ(run.canvas.xs(), xs);
  EXPECT_EQ(run.canvas.ys(), ys);
  EXPECT_EQ(run.canvas.points[0].y, static_cast<int16_t>(0xFFFF));
}

// A refused read leaves the zeros of the buffer; the picture is still drawn and freed.
TEST(PathView, ARefusedReadDrawsZeros) {
  test_support::FakeHost fake;
  CanvasCapture canvas{fake};
  test_support::VariableTable vars{fake, kId};
  vars.set_word("1", 3, 44);
  vars.set_word("2", 3, 55);
  fake.queue(MACRO_CMD_GET_MEM, {0, 9});  // the read of "1"
  LoadedPlugin plugin("pathview");
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  EXPECT_EQ(plugin.run(fake.host()), 0);
  EXPECT_EQ(canvas.xs()[3], 0);
  EXPECT_EQ(canvas.ys()[3], 55);
  EXPECT_EQ(fake.count(MACRO_CMD_FREE_CANVAS), 1u);
  EXPECT_EQ(plugin.get_error(), 9);
}

}  // namespace
}  // namespace macro_tests
