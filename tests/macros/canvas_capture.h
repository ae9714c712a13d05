#ifndef TESTS_MACROS_CANVAS_CAPTURE_H
#define TESTS_MACROS_CANVAS_CAPTURE_H

// Serves the canvas and colour requests of a picture: "CreateCanvas" answers a fixed handle,
// "LoadSysInfo" reports a 5-6-5 panel, and "DrawLine" keeps copies of its points and style,
// which live only during the request.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/fake_host.h"

namespace macro_tests {

struct CanvasCapture {
  static constexpr CanvasHandle kHandle = 0x5eed;

  std::vector<CanvasPoint> points;
  LineStyle style = {};
  int32_t drawn_count = -1;

  explicit CanvasCapture(test_support::FakeHost& fake) {
    using test_support::Answer;
    using test_support::Request;
    fake.respond(MACRO_CMD_CREATE_CANVAS, [](const Request&, void*) { return Answer{kHandle, {}}; });
    fake.respond(MACRO_CMD_LOAD_SYS_INFO, [](const Request&, void* params) {
      SysInfo* info = static_cast<LoadSysInfoParam*>(params)->info;
      info->pixel_bits = 16;
      info->color_bits = 16;
      return Answer{1, {}};
    });
    fake.respond(MACRO_CMD_DRAW_LINE, [this](const Request&, void* params) {
      const auto* rec = static_cast<DrawLineParam*>(params);
      drawn_count = rec->count;
      points.assign(rec->points, rec->points + rec->count);
      style = *rec->style;
      return Answer{1, {}};
    });
  }

  // The x (or y) coordinates drawn, as the 16-bit words they came from.
  std::vector<uint16_t> xs() const {
    std::vector<uint16_t> out;
    for (const CanvasPoint& p : points) out.push_back(static_cast<uint16_t>(p.x));
    return out;
  }
  std::vector<uint16_t> ys() const {
    std::vector<uint16_t> out;
    for (const CanvasPoint& p : points) out.push_back(static_cast<uint16_t>(p.y));
    return out;
  }
};

// Checks the canvas requests of one picture: a 500 by 500 canvas, and every later request naming
// the handle it returned; "Render" with 1, 0, 0.
inline void expect_picture_requests(const std::vector<test_support::Request>& requests) {
  for (const test_support::Request& r : requests) {
    if (r.command == MACRO_CMD_CREATE_CANVAS) {
      EXPECT_EQ(r.as<CreateCanvasParam>().width, 500);
      EXPECT_EQ(r.as<CreateCanvasParam>().height, 500);
    } else if (r.command == MACRO_CMD_FREE_CANVAS) {
      EXPECT_EQ(r.as<FreeCanvasParam>().canvas, CanvasCapture::kHandle);
    } else if (r.command == MACRO_CMD_DRAW_LINE) {
      EXPECT_EQ(r.as<DrawLineParam>().canvas, CanvasCapture::kHandle);
    } else if (r.command == MACRO_CMD_RENDER) {
      const auto rec = r.as<RenderParam>();
      EXPECT_EQ(rec.canvas, CanvasCapture::kHandle);
      EXPECT_EQ(rec.arg[0], 1);
      EXPECT_EQ(rec.arg[1], 0);
      EXPECT_EQ(rec.arg[2], 0);
    }
  }
}

}  // namespace macro_tests

#endif
