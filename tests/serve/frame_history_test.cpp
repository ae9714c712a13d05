// Each macro's last distinct frames, kept packed in memory within their bound and encoded as the
// screen is when asked for.
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "panelsim/graphics/pixel_copy.h"
#include "panelsim/live_history/frame_history.h"

namespace {

using panelsim::serve::FrameHistory;

struct Surface {
  explicit Surface(cairo_format_t format = CAIRO_FORMAT_RGB16_565, int width = 33, int height = 20)
      : surface(cairo_image_surface_create(format, width, height)) {}
  ~Surface() { cairo_surface_destroy(surface); }
  void paint(double red, double green = 0) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, green, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_t* surface;
};

std::vector<uint64_t> ids_of(const FrameHistory& history, const std::string& macro) {
  std::vector<uint64_t> ids;
  const nlohmann::json all = history.json();  // kept: the loop runs over a part of it
  for (const auto& entry : all["macros"]) {
    if (entry["macro"] != macro) continue;
    for (const auto& frame : entry["frames"]) ids.push_back(frame["id"].get<uint64_t>());
  }
  return ids;
}

TEST(FrameHistory, KeepsEachMacrosDistinctFramesAndEncodesThemAsTheScreenIs) {
  FrameHistory history;
  Surface screen;
  screen.paint(1.0);
  const auto first = history.add(screen.surface, "chainplot1", 1, 7, 500);
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first["frame"]["macro"], "chainplot1");
  EXPECT_EQ(first["frame"]["run"], 7);
  EXPECT_EQ(first["frame"]["time_ms"], 500);
  EXPECT_TRUE(history.add(screen.surface, "chainplot1", 2, 8, 600).is_null());  // what it showed last
  EXPECT_FALSE(history.add(screen.surface, "pathview", 3, 9, 700).is_null());   // another macro's own
  panelsim::PixelCopy red;
  red.take(screen.surface);

  screen.paint(0, 1.0);  // drawn over
  ASSERT_FALSE(history.add(screen.surface, "pathview", 4, 10, 800).is_null());
  // The red frame, pixel for pixel as the screen was encoded then.
  EXPECT_EQ(history.png(first["frame"]["id"]), red.png());
  EXPECT_NE(history.png(first["frame"]["id"]), history.png(ids_of(history, "pathview").back()));
  EXPECT_EQ(history.png(999), "");

  // Runs of equal pixels: a flat screen of the demo's size takes a few words, not its 960,000 bytes.
  Surface flat(CAIRO_FORMAT_RGB16_565, 800, 600);
  flat.paint(0.5);
  EXPECT_LT(history.add(flat.surface, "tablefill", 5, 11, 900)["frame"]["bytes"].get<size_t>(), 100u);
}

TEST(FrameHistory, KeepsTheLast32OfAMacroAndSaysWhichWent) {
  FrameHistory history;
  Surface screen(CAIRO_FORMAT_RGB24);  // 8 bits of red: each of the 33 frames differs
  for (int i = 0; i <= static_cast<int>(FrameHistory::kPerMacro); ++i) {
    screen.paint(i / 64.0);
    const auto kept = history.add(screen.surface, "pathview", i + 1, i + 1, i * 50);
    ASSERT_FALSE(kept.is_null()) << i;
    const auto expected_drop = i < static_cast<int>(FrameHistory::kPerMacro) ? nlohmann::json::array()
                                                                              : nlohmann::json::array({1});
    EXPECT_EQ(kept["dropped"], expected_drop) << i;
  }
  const auto ids = ids_of(history, "pathview");
  ASSERT_EQ(ids.size(), FrameHistory::kPerMacro);
  EXPECT_EQ(ids.front(), 2u);
  EXPECT_EQ(history.png(1), "");
}

TEST(FrameHistory, StaysWithinItsBoundTakingFromTheMacroThatKeepsMost) {
  // Noise packs to more than its size: frames of 4 MB each overrun the 64 MiB in 17.
  FrameHistory history;
  Surface noise(CAIRO_FORMAT_RGB24, 1000, 500);
  std::mt19937 random(7);
  const auto scramble = [&] {
    cairo_surface_flush(noise.surface);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(noise.surface));
    for (int i = 0; i < 1000 * 500; ++i) data[i] = random();
    cairo_surface_mark_dirty(noise.surface);
  };
  scramble();
  ASSERT_FALSE(history.add(noise.surface, "chainplot1", 1, 1, 0).is_null());
  for (int i = 0; i < 20; ++i) {
    scramble();
    history.add(noise.surface, "pathview", i + 2, i + 2, i);
  }
  EXPECT_LE(history.bytes(), FrameHistory::kBoundBytes);
  EXPECT_EQ(ids_of(history, "chainplot1"), std::vector<uint64_t>{1});  // pathview's went first
  const auto pathview = ids_of(history, "pathview");
  EXPECT_LT(pathview.size(), 20u);
  EXPECT_EQ(pathview.back(), 21u);  // the newest stays
}

}  // namespace
