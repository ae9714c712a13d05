// _DrawCycle and _DrawArc: "LoadArcPt" into the stack buffer, then the drawing requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace {

using test_support::Answer;
using test_support::FakeHost;
using test_support::Request;

// Answers "LoadArcPt" with `count`, writing point i = (i, -i) for as many as the buffer holds.
void deliver_points(FakeHost& fake, int32_t count) {
  // The answer is the full `count` even when fewer points were written, so the library sees a
  // number larger than its buffer, such as 100000, and has to cut it itself. A negative count
  // writes no points.
  fake.respond(MACRO_CMD_LOAD_ARC_PT, [count](const Request&, void* params) {
    auto* rec = static_cast<LoadArcPtParam*>(params);
    for (int32_t i = 0; i < std::min<int32_t>(count, MACRO_ARC_POINT_CAPACITY); ++i) {
      // x is the point's own number, so a test can tell from last.x which point ended the shape.
      rec->out[i] = {static_cast<int16_t>(i), static_cast<int16_t>(-i)};
    }
    return Answer{count, {}};
  });
}

// What a drawing request carried, read while the caller's buffer was alive.
struct Drawn {
  int32_t count;
  CanvasPoint first;
  CanvasPoint last;
};

// `into` is held by reference, so the caller's vector has to outlive the drawing calls made
// through this host.
void capture_drawing(FakeHost& fake, const char* command, std::vector<Drawn>& into, int answer) {
  fake.respond(command, [&into, answer](const Request& r, void*) {
    const auto rec = r.as<DrawLineParam>();  // the polygon record has the same layout
    // Needs a count of at least one, or points[count - 1] would lie before the array. The library
    // keeps to this by sending no drawing request when fewer points are delivered.
    into.push_back({rec.count, rec.points[0], rec.points[rec.count - 1]});
    return Answer{answer, {}};
  });
}

const LineStyle kOutline = {1, 2, 0xFFFF};
const FillStyle kFill = {MACRO_FILL_SOLID, 0, 0x07E0, 0};

TEST(DrawCycle, WithNoStyleItOnlyAsksForTheFullCircle) {
  FakeHost fake;
  deliver_points(fake, 40);
  // The result is 0 and not 40: when nothing is drawn, the number of points is not passed on.
  EXPECT_EQ(_DrawCycle(0x55, nullptr, nullptr, 3, fake.host()), 0);
  ASSERT_EQ(fake.commands(), std::vector<std::string>{"LoadArcPt"});
  const auto rec = fake.requests()[0].as<LoadArcPtParam>();
  EXPECT_EQ(rec.geometry, 0x55);
  EXPECT_EQ(rec.option, 0);
}

TEST(DrawCycle, TheAnglesSentAreZeroTo360) {
  FakeHost fake;
  // Starts with values the library does not send, so that a start of 0 cannot pass by chance. The
  // handler copies the angles during the request, as they belong to the library's call and not to
  // this test.
  ArcAngles seen = {-1, -1};
  fake.respond(MACRO_CMD_LOAD_ARC_PT, [&seen](const Request&, void* params) {
    seen = *static_cast<LoadArcPtParam*>(params)->angles;
    return Answer{0, {}};
  });
  _DrawCycle(0, &kOutline, &kFill, 3, fake.host());
  EXPECT_EQ(seen.start, 0);
  EXPECT_EQ(seen.end, 360);
}

TEST(DrawCycle, FillGetsThePointsAsDeliveredAndTheOutlineIsClosed) {
  FakeHost fake;
  deliver_points(fake, 40);
  std::vector<Drawn> polygons, lines;
  // The fill's -7 neither stops the outline nor reaches the caller.
  capture_drawing(fake, MACRO_CMD_DRAW_POLYGON, polygons, -7);  // a failed fill
  capture_drawing(fake, MACRO_CMD_DRAW_LINE, lines, 11);
  EXPECT_EQ(_DrawCycle(0, &kOutline, &kFill, 3, fake.host()), 11) << "the outline's answer";
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{"LoadArcPt", "DrawPolygon", "DrawLine"}));
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].count, 40);
  EXPECT_EQ(polygons[0].last.x, 39);
  ASSERT_EQ(lines.size(), 1u);
  // The 40 delivered points and the first one again make 41. The polygon gets no such closing
  // point, so its last x is 39.
  EXPECT_EQ(lines[0].count, 41);
  EXPECT_EQ(lines[0].last.x, lines[0].first.x);
  EXPECT_EQ(lines[0].last.y, lines[0].first.y);
}

TEST(DrawCycle, EachStyleAloneDrawsOnlyItsShape) {
  FakeHost fake;
  deliver_points(fake, 10);
  std::vector<Drawn> polygons, lines;
  capture_drawing(fake, MACRO_CMD_DRAW_POLYGON, polygons, 4);
  capture_drawing(fake, MACRO_CMD_DRAW_LINE, lines, 6);
  // With no outline the polygon's answer becomes the result. Both calls share one host, so the
  // command list below shows them one after the other.
  EXPECT_EQ(_DrawCycle(0, nullptr, &kFill, 3, fake.host()), 4);
  EXPECT_EQ(_DrawCycle(0, &kOutline, nullptr, 3, fake.host()), 6);
  EXPECT_EQ(fake.commands(),
            (std::vector<std::string>{"LoadArcPt", "DrawPolygon", "LoadArcPt", "DrawLine"}));
  EXPECT_EQ(polygons.at(0).count, 10);
  EXPECT_EQ(lines.at(0).count, 11);
}

// From 1 to 8191 points the outline has one more than the fill. At 8192 the buffer is full, so the
// first point replaces the last one instead of being added, and both counts are 8192.
struct CountCase {
  int32_t delivered;
  int32_t polygon_points;  // 0: no polygon
  int32_t outline_points;  // 0: no outline
};
void PrintTo(const CountCase& c, std::ostream* out) {
  *out << c.delivered << " points delivered, " << c.polygon_points << " filled, " << c.outline_points
       << " outlined";
}

class DrawCycleCountTest : public testing::TestWithParam<CountCase> {};

// Below one point nothing is drawn; above the buffer the counts are cut to what it holds.
TEST_P(DrawCycleCountTest, NeverReadsAnUnsetPointNorWritesPastTheBuffer) {
  const CountCase& c = GetParam();
  FakeHost fake;
  deliver_points(fake, c.delivered);
  std::vector<Drawn> polygons, lines;
  capture_drawing(fake, MACRO_CMD_DRAW_POLYGON, polygons, 1);
  capture_drawing(fake, MACRO_CMD_DRAW_LINE, lines, 1);
  EXPECT_EQ(_DrawCycle(0, &kOutline, &kFill, 3, fake.host()), c.outline_points ? 1 : 0);
  // These two checks end the test on a wrong size, because element 0 is read below.
  ASSERT_EQ(polygons.size(), c.polygon_points ? 1u : 0u);
  ASSERT_EQ(lines.size(), c.outline_points ? 1u : 0u);
  if (c.polygon_points) {
    EXPECT_EQ(polygons[0].count, c.polygon_points);
  }
  if (c.outline_points) {
    EXPECT_EQ(lines[0].count, c.outline_points);
    EXPECT_EQ(lines[0].last.x, 0) << "closed with the first point";
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, DrawCycleCountTest,
                         testing::Values(CountCase{0, 0, 0}, CountCase{-5, 0, 0},
                                         CountCase{1, 1, 2}, CountCase{8191, 8191, 8192},
                                         CountCase{8192, 8192, 8192},
                                         CountCase{100000, 8192, 8192}),
                         [](const testing::TestParamInfo<CountCase>& tested) {
                           // gtest takes only letters, digits and underscores in a test name, so
                           // -5 is named minus5_points.
                           const int32_t n = tested.param.delivered;
                           return (n < 0 ? "minus" + std::to_string(-n) : std::to_string(n)) +
                                  "_points";
                         });

TEST(DrawArc, PassesTheCallersAnglesAndDrawsExactlyTheDeliveredPoints) {
  FakeHost fake;
  deliver_points(fake, 91);
  std::vector<Drawn> lines;
  capture_drawing(fake, MACRO_CMD_DRAW_LINE, lines, -9);
  const ArcAngles angles = {30, 120};
  EXPECT_EQ(_DrawArc(0x77, &angles, &kOutline, 5, fake.host()), -9);
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{"LoadArcPt", "DrawLine"}));
  // Compares pointers: the caller's own angles are handed on without a copy, and the style below
  // likewise.
  EXPECT_EQ(fake.requests()[0].as<LoadArcPtParam>().angles, &angles);
  EXPECT_EQ(fake.requests()[1].as<DrawLineParam>().style, &kOutline);
  EXPECT_EQ(fake.requests()[1].as<DrawLineParam>().canvas, 5);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].count, 91);
  EXPECT_EQ(lines[0].last.x, 90) << "the arc stays open";
}

TEST(DrawArc, CutsOrSkipsCountsThatDoNotFit) {
  // The limits are the circle's, but with no closing point: 8192 points are sent as they are and
  // 9000 are cut to 8192. Counts of 0 and -1 lead to no drawing request.
  for (const auto& [delivered, drawn] :
       std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {-1, 0}, {8192, 8192}, {9000, 8192}}) {
    FakeHost fake;
    deliver_points(fake, delivered);
    std::vector<Drawn> lines;
    capture_drawing(fake, MACRO_CMD_DRAW_LINE, lines, 1);
    const ArcAngles angles = {0, 90};
    _DrawArc(0, &angles, &kOutline, 5, fake.host());
    ASSERT_EQ(lines.size(), drawn ? 1u : 0u) << delivered;
    if (drawn) {
      EXPECT_EQ(lines[0].count, drawn) << delivered;
    }
  }
}

}  // namespace
