// The canvas wrappers: records built from the arguments, lists passed by address, answers
// returned unchanged.
#include <gtest/gtest.h>


#include "support/fake_host.h"

namespace {

using test_support::Answer;
using test_support::FakeHost;
using test_support::Request;

// The answers 0 and -1 sit beside ordinary handles because the wrapper must hand them back as they
// are, without turning them into an error of its own.
TEST(Canvas, CreateCanvasReturnsTheRuntimesAnswerAsTheHandle) {
  for (const int handle : {1, 42, 0, -1}) {
    FakeHost fake;
    fake.default_answer = Answer{handle, {}};
    EXPECT_EQ(_CreateCanvas(500, 500, fake.host()), handle);
    const auto rec = fake.requests().at(0).as<CreateCanvasParam>();
    EXPECT_EQ(fake.requests()[0].command, "CreateCanvas");
    // Two 32-bit fields and no padding make 8 bytes, so a field widened to a pointer's size would
    // show here.
    EXPECT_EQ(fake.requests()[0].record.size(), 8u);
    EXPECT_EQ(rec.width, 500);
    EXPECT_EQ(rec.height, 500);
  }
}

// All 32 points are zero, so comparing their contents would prove nothing. The test compares
// addresses instead: the record must carry the caller's own list and style, and a copy would fail
// even with equal contents.
TEST(Canvas, DrawLinesPassesTheListByAddress) {
  FakeHost fake;
  fake.default_answer = Answer{-2, {}};
  CanvasPoint points[32] = {};
  const LineStyle style = {MACRO_LINE_SOLID, 2, 0x07E0};
  EXPECT_EQ(_DrawLines(points, 32, &style, 7, fake.host()), -2);
  const Request& r = fake.requests().at(0);
  EXPECT_EQ(r.command, "DrawLine");
  const auto rec = r.as<DrawLineParam>();
  EXPECT_EQ(rec.points, points);
  EXPECT_EQ(rec.count, 32);
  EXPECT_EQ(rec.style, &style);
  EXPECT_EQ(rec.canvas, 7);
  // A null list with count 0 is not filtered out. The wrapper still makes the request and returns
  // its answer.
  EXPECT_EQ(_DrawLines(nullptr, 0, &style, 7, fake.host()), -2);
  EXPECT_EQ(fake.requests().at(1).as<DrawLineParam>().points, nullptr);
  EXPECT_EQ(fake.requests().at(1).as<DrawLineParam>().count, 0);
}

// The arguments differ within most records, so two swapped fields would show. One answer, 5,
// serves all four calls, as each wrapper only has to pass it back.
TEST(Canvas, EveryOtherWrapperBuildsItsRecordInArgumentOrder) {
  FakeHost fake;
  fake.default_answer = Answer{5, {}};
  CanvasPoint points[3] = {};
  const FillStyle fill = {MACRO_FILL_SOLID, 0, 1, 2};
  const ArcAngles angles = {30, 120};
  EXPECT_EQ(_FreeCanvas(9, fake.host()), 5);
  EXPECT_EQ(_DrawPolygon(points, 3, &fill, 9, fake.host()), 5);
  EXPECT_EQ(_LoadArcPt(0x1234, &angles, points, 77, fake.host()), 5);
  EXPECT_EQ(_RenderCanvas(9, 1, 0, 0, fake.host()), 5);
  // This must stop the test on a mismatch, since the checks below pick requests by position and
  // read each as one particular record type.
  ASSERT_EQ(fake.commands(),
            (std::vector<std::string>{"FreeCanvas", "DrawPolygon", "LoadArcPt", "Render"}));
  EXPECT_EQ(fake.requests()[0].as<FreeCanvasParam>().canvas, 9);
  const auto polygon = fake.requests()[1].as<DrawPolygonParam>();
  EXPECT_EQ(polygon.points, points);
  EXPECT_EQ(polygon.count, 3);
  EXPECT_EQ(polygon.style, &fill);
  EXPECT_EQ(polygon.canvas, 9);
  const auto arc = fake.requests()[2].as<LoadArcPtParam>();
  EXPECT_EQ(arc.geometry, 0x1234);
  EXPECT_EQ(arc.angles, &angles);
  EXPECT_EQ(arc.out, points);
  EXPECT_EQ(arc.option, 77);
  const auto render = fake.requests()[3].as<RenderParam>();
  EXPECT_EQ(render.canvas, 9);
  EXPECT_EQ(render.arg[0], 1);
  EXPECT_EQ(render.arg[1], 0);
  EXPECT_EQ(render.arg[2], 0);
}

// The handler writes two of the three points through the record's address, which is the caller's
// own array. The third keeps its 9, so the wrapper neither clears the array first nor fills the
// rest after the answer.
TEST(Canvas, LoadArcPtLeavesTheBufferAsTheRuntimeWroteIt) {
  FakeHost fake;
  fake.respond(MACRO_CMD_LOAD_ARC_PT, [](const Request&, void* params) {
    CanvasPoint* out = static_cast<LoadArcPtParam*>(params)->out;
    out[0] = {-1, 2};
    out[1] = {3, -4};
    return Answer{2, {}};
  });
  CanvasPoint points[3] = {{9, 9}, {9, 9}, {9, 9}};
  const ArcAngles angles = {0, 90};
  EXPECT_EQ(_LoadArcPt(0, &angles, points, 0, fake.host()), 2);
  EXPECT_EQ(points[0].x, -1);
  EXPECT_EQ(points[1].y, -4);
  EXPECT_EQ(points[2].x, 9) << "not cleared";
}

}  // namespace
