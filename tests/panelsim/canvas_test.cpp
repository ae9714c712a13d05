// Canvas drawing: colours in the panel's format, exact pixels of lines, polygons and pies, arc
// points, and "Render" placing the canvas on the screen and writing a PNG frame.
#include <cairo.h>
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "macro_runtime/canvas_records.h"
#include "panelsim/graphics/canvas.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/graphics/panel_color.h"
#include "sim_fixture.h"

namespace {

using panelsim::PanelConfig;
using panelsim_test::Sim;

// The 8-8-8 value of pixel (x, y) of a 5-6-5 or 8-8-8 surface, red high.
uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  // Cairo may hold back drawing, so it must be flushed before the pixel bytes are read directly.
  cairo_surface_flush(surface);
  const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB16_565) {
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    // Each field repeats its high bits in the low ones, so full scale maps to 255 and not 248: red
    // 31 gives 31 << 3 | 31 >> 2 = 255. A field of 1 gives 8 for red or blue and 4 for green.
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
  }
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  // The top byte is unused or alpha, depending on the format, and would spoil comparisons with
  // plain colours.
  return v & 0xFFFFFF;
}

TEST(PanelColor, DecodesBothLayoutsAndOrders) {
  struct Case {
    int pixel_bits;
    bool blue_high;
    int32_t color;
    uint8_t r, g, b;
  };
  // 0x0821 has a 1 in each of its three fields, so it shows the widening of small values: 8, 4, 8.
  // The pairs with blue_high set and clear show that only the places of red and blue change, while
  // green stays in the middle.
  const Case cases[] = {
      {16, false, 0xF800, 255, 0, 0},   {16, true, 0xF800, 0, 0, 255},
      {16, false, 0x07E0, 0, 255, 0},   {16, false, 0x0821, 8, 4, 8},
      {24, false, 0x123456, 0x12, 0x34, 0x56}, {24, true, 0x563412, 0x12, 0x34, 0x56},
      {32, false, 0x7F00FF00, 0, 255, 0},  // bits above the layout are ignored
  };
  for (const Case& c : cases) {
    PanelConfig panel;
    panel.pixel_bits = c.pixel_bits;
    panel.blue_high = c.blue_high;
    const panelsim::Rgb rgb = panelsim::decode_color(c.color, panel);
    EXPECT_EQ(rgb.red, c.r) << std::hex << c.color;
    EXPECT_EQ(rgb.green, c.g) << std::hex << c.color;
    EXPECT_EQ(rgb.blue, c.b) << std::hex << c.color;
  }
}

TEST(ArcPoints, SpacingCountAndDirection) {
  struct Case {
    int16_t start, end;
    intptr_t option;
    int32_t count;
    CanvasPoint first, last;
  };
  // The option is the step in degrees, with 0 standing for 1, and both ends are included, hence
  // 361 points for a full circle. Coordinates round to the nearest pixel: at 30 degrees x is 100 +
  // 8.66, so 109, and y is 50 - 5 = 45.
  const Case cases[] = {
      {0, 360, 0, 361, {110, 50}, {110, 50}},  // full circle: one point per degree
      {0, 90, 0, 91, {110, 50}, {100, 40}},    // counter-clockwise on screen: up is -y
      {90, 0, 0, 91, {100, 40}, {110, 50}},    // end below start runs clockwise
      {0, 90, 40, 4, {110, 50}, {100, 40}},    // 0, 40, 80, then exactly 90
      {30, 30, 0, 1, {109, 45}, {109, 45}},
  };
  for (const Case& c : cases) {
    ArcGeometry geometry{100, 50, 10, 0};
    ArcAngles angles{c.start, c.end};
    // Room for the largest answer of these cases, 361 points.
    CanvasPoint out[400];
    const int32_t count = panelsim::arc_points(geometry, angles, c.option, out);
    ASSERT_EQ(count, c.count) << c.start << ".." << c.end;
    EXPECT_EQ(out[0].x, c.first.x);
    EXPECT_EQ(out[0].y, c.first.y);
    EXPECT_EQ(out[count - 1].x, c.last.x);
    EXPECT_EQ(out[count - 1].y, c.last.y);
  }
  // Three limits, each broken alone: a radius of 4096, a sweep of 361 degrees and a step of 361.
  // The function returns a count, so its errors come back negated to tell them from one.
  ArcGeometry too_big{0, 0, 4096, 0};
  ArcAngles full{0, 360};
  CanvasPoint out[400];
  EXPECT_EQ(panelsim::arc_points(too_big, full, 0, out), -panelsim::kArcRange);
  ArcGeometry ok{0, 0, 5, 0};
  ArcAngles too_long{0, 361};
  EXPECT_EQ(panelsim::arc_points(ok, too_long, 0, out), -panelsim::kArcRange);
  EXPECT_EQ(panelsim::arc_points(ok, full, 361, out), -panelsim::kBadArgument);
}

// A freed canvas's pages go to the next canvas that fits in them, black again; a larger one
// takes pages of its own, and what is kept is bounded.
TEST(CanvasMemory, AFreedCanvasIsReusedBlackAndTheKeptPagesAreBounded) {
  PanelConfig panel;
  panelsim::CanvasStore store(panel);
  int32_t err = 0;
  const FillStyle fill{MACRO_FILL_SOLID, 0, 0xFFFF, 0};
  // White over the whole 64 by 48 canvas, so that any pixel left over from the first use shows up
  // as not black in the second.
  const CanvasPoint whole[] = {{0, 0}, {64, 0}, {64, 48}, {0, 48}};
  // Returns the address of the pixels after the canvas is freed. It may only be compared with
  // another address, not read through.
  const auto painted_and_freed = [&](int32_t width, int32_t height) {
    const CanvasHandle handle = store.create(width, height, "test", &err);
    panelsim::Canvas* canvas = store.find(handle);
    EXPECT_EQ(panelsim::draw_polygon(*canvas, whole, 4, fill, panel), 0);
    const unsigned char* pixels = cairo_image_surface_get_data(canvas->surface);
    EXPECT_TRUE(store.free(handle));
    return pixels;
  };
  const unsigned char* first = painted_and_freed(64, 48);
  const CanvasHandle again = store.create(60, 40, "test", &err);  // fits in the freed pages
  panelsim::Canvas* canvas = store.find(again);
  EXPECT_EQ(cairo_image_surface_get_data(canvas->surface), first);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) ASSERT_EQ(pixel(canvas->surface, x, y), 0u) << x << "," << y;
  }
  // The freed pages are held by the 60 by 40 canvas at this point, and 640 by 480 pixels would not
  // fit in them anyway.
  EXPECT_NE(store.find(store.create(640, 480, "test", &err))->surface, nullptr);

  // The limit is 2 kept blocks. All four surfaces are alive together, so none can reuse the pages
  // of another; destroying them offers four blocks, and two stay.
  panelsim::CanvasMemory memory(2);
  std::vector<cairo_surface_t*> live;
  for (int i = 0; i < 4; ++i) live.push_back(memory.surface(CAIRO_FORMAT_RGB16_565, 32, 32));
  for (cairo_surface_t* surface : live) cairo_surface_destroy(surface);
  EXPECT_EQ(memory.kept(), 2u);
}

class Drawing : public testing::Test {
 protected:
  // Every test of the fixture starts with its own black canvas of 40 by 30 pixels, owned by the
  // store.
  Drawing() : store(panel) {
    int32_t err = 0;
    canvas = store.find(store.create(40, 30, "test", &err));
  }
  // Must stay declared before the store, which is constructed from it: members are initialised in
  // the order of their declaration.
  PanelConfig panel;  // 5-6-5, red high
  panelsim::CanvasStore store;
  panelsim::Canvas* canvas = nullptr;
};

TEST_F(Drawing, LinesAreCrispAndOpen) {
  const CanvasPoint points[] = {{5, 5}, {30, 5}, {30, 20}};
  const LineStyle style{MACRO_LINE_SOLID, 1, 0x07E0};
  ASSERT_EQ(panelsim::draw_polyline(*canvas, points, 3, style, panel), 0);
  EXPECT_EQ(pixel(canvas->surface, 5, 5), 0x00FF00u);
  EXPECT_EQ(pixel(canvas->surface, 17, 5), 0x00FF00u);
  EXPECT_EQ(pixel(canvas->surface, 17, 4), 0u);   // one pixel wide, no smoothing
  EXPECT_EQ(pixel(canvas->surface, 17, 6), 0u);
  EXPECT_EQ(pixel(canvas->surface, 30, 12), 0x00FF00u);
  // The probe lies on the missing side: a line from (30, 20) back to (5, 5) would pass x 17 at y 5
  // + 12 * 0.6 = 12.2.
  EXPECT_EQ(pixel(canvas->surface, 17, 12), 0u);  // not closed back to the first point
}

TEST_F(Drawing, PolygonFillAndBorder) {
  const CanvasPoint square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  // The border is centred on the outline, so a width of 2 covers rows 9 and 10 along the top side.
  // That is why row 10 below has the border's colour although the fill reaches it too.
  const FillStyle style{MACRO_FILL_SOLID, 2, 0xF800, 0x001F};
  ASSERT_EQ(panelsim::draw_polygon(*canvas, square, 4, style, panel), 0);
  EXPECT_EQ(pixel(canvas->surface, 15, 15), 0xFF0000u);  // fill
  EXPECT_EQ(pixel(canvas->surface, 15, 10), 0x0000FFu);  // border on top
  EXPECT_EQ(pixel(canvas->surface, 25, 15), 0u);
  // 7 is no fill kind. Unlike the arc function, the drawing functions return their error codes as
  // positive numbers.
  const FillStyle bad{7, 0, 0, 0};
  EXPECT_EQ(panelsim::draw_polygon(*canvas, square, 4, bad, panel), panelsim::kBadArgument);
}

// Borders and lines are drawn side by side (the cost grows with the points, not their square):
// they must cover the pixels of the whole outline stroked once with round joins, but for a few
// where slanted sides cross (the two ways round the crossing points differently).
TEST_F(Drawing, LinesDrawnSideBySideMatchOneStrokeWithRoundJoins) {
  // The corners are listed so that every side crosses others, which puts slanted crossings into
  // the comparison; the square has none and must match exactly.
  const CanvasPoint pentagram[] = {{20, 2}, {31, 27}, {6, 11}, {34, 11}, {9, 27}};
  const CanvasPoint square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  struct Case {
    const CanvasPoint* points;
    int32_t count;
    uint16_t width;
    bool polygon;
    LineKind kind;  // lines only
  };
  constexpr LineKind kSolid = MACRO_LINE_SOLID, kDashed = MACRO_LINE_DASHED;
  // A count below the size of the array uses only its first points: 3 of the square make an open
  // path with two corners, and 1 makes a single dot.
  const Case cases[] = {{pentagram, 5, 1, true, 0},       {pentagram, 5, 3, true, 0},
                        {square, 4, 2, true, 0},          {square, 4, 5, true, 0},
                        {pentagram, 5, 1, false, kSolid}, {pentagram, 5, 2, false, kSolid},
                        {square, 4, 1, false, kDashed},   {square, 3, 3, false, kDashed},
                        {square, 1, 3, false, kSolid}};
  for (const Case& c : cases) {
    int32_t err = 0;
    panelsim::Canvas* drawn = store.find(store.create(40, 30, "test", &err));
    if (c.polygon) {
      const FillStyle style{MACRO_FILL_NONE, c.width, 0, 0xFFFF};
      ASSERT_EQ(panelsim::draw_polygon(*drawn, c.points, c.count, style, panel), 0);
    } else {
      const LineStyle style{c.kind, c.width, 0xFFFF};
      ASSERT_EQ(panelsim::draw_polyline(*drawn, c.points, c.count, style, panel), 0);
    }
    // The first canvas is still used after this second create, so the store must not move its
    // canvases when it grows.
    panelsim::Canvas* reference = store.find(store.create(40, 30, "test", &err));
    cairo_t* cr = cairo_create(reference->surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, c.width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, c.polygon ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
    // Dashes scale with the line: at width 3 they are 12 pixels on and 9 off.
    const double dashes[2] = {4.0 * c.width, 3.0 * c.width};
    if (c.kind == MACRO_LINE_DASHED) cairo_set_dash(cr, dashes, 2, 0);
    // An odd width is centred on the middle of a pixel: a line of width 1 at y 10 then covers
    // exactly row 10, where without the half it would run from 9.5 to 10.5 and straddle two rows.
    // Polygon borders are compared without this shift.
    const double offset = !c.polygon && c.width % 2 == 1 ? 0.5 : 0.0;
    cairo_move_to(cr, c.points[0].x + offset, c.points[0].y + offset);
    for (int32_t i = 1; i < c.count; ++i) cairo_line_to(cr, c.points[i].x + offset, c.points[i].y + offset);
    // A single point has no segment to stroke. Closing the path at once makes a subpath of length
    // zero, which cairo draws as a dot when the caps are round.
    if (c.polygon || c.count == 1) cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_destroy(cr);
    int differing = 0, lit = 0;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        differing += pixel(drawn->surface, x, y) != pixel(reference->surface, x, y);
        lit += pixel(reference->surface, x, y) != 0;
      }
    }
    // Two blank canvases would agree as well, so the reference must have drawn something.
    EXPECT_GT(lit, 0);
    // Slanted shapes may differ in 4 percent of the lit pixels, rounded down: 120 lit pixels allow
    // 4. The comparison with square is one of addresses, which tells the two shapes apart.
    EXPECT_LE(differing, c.points == square ? 0 : lit / 25)
        << c.count << " points, width " << c.width << (c.polygon ? " polygon" : " line") << ": "
        << differing << " of " << lit;
    store.free(drawn->handle);
    store.free(reference->handle);
  }
}

TEST_F(Drawing, LinesAndPolygonsHoldAtMostTheLibrarysBufferOfPoints) {
  // A star that crosses itself at every point: 8192 points, all that a macro's buffer holds.
  std::vector<CanvasPoint> star(panelsim::kMaxDrawPoints + 1);
  for (size_t i = 0; i < star.size(); ++i) {
    // 4095 is odd and so shares no factor with 8192: the first 8192 points visit each position on
    // the circle once. Every step is one position short of half a turn, so each side runs almost
    // through the centre and crosses nearly all the others. The extra point, at index 8192, falls
    // on the first one again.
    const double angle = 2 * 3.14159265358979 * static_cast<double>(i * 4095 % 8192) / 8192;
    star[i] = {static_cast<int16_t>(20 + 14 * std::cos(angle)), static_cast<int16_t>(15 + 14 * std::sin(angle))};
  }
  const FillStyle fill{MACRO_FILL_SOLID, 2, 0xF800, 0x001F};
  const LineStyle line{MACRO_LINE_SOLID, 1, 0x07E0};
  EXPECT_EQ(panelsim::draw_polygon(*canvas, star.data(), panelsim::kMaxDrawPoints, fill, panel), 0);
  EXPECT_EQ(panelsim::draw_polyline(*canvas, star.data(), panelsim::kMaxDrawPoints, line, panel), 0);
  EXPECT_EQ(panelsim::draw_polygon(*canvas, star.data(), panelsim::kMaxDrawPoints + 1, fill, panel),
            panelsim::kTooManyPoints);
  EXPECT_EQ(panelsim::draw_polyline(*canvas, star.data(), panelsim::kMaxDrawPoints + 1, line, panel),
            panelsim::kTooManyPoints);
}

TEST_F(Drawing, PieCoversItsQuarterOnly) {
  // The three probes lie 4 pixels across and 4 down or up from the centre, about 5.7 away and well
  // within the radius of 10. Only the angle decides which of them is painted.
  const ArcGeometry g{20, 15, 10, 0};
  const FillStyle style{MACRO_FILL_SOLID, 0, 0xFFFF, 0};
  ASSERT_EQ(panelsim::draw_pie(*canvas, g, 0, 90, style, panel), 0);
  EXPECT_EQ(pixel(canvas->surface, 24, 11), 0xFFFFFFu);  // up and right of the centre
  EXPECT_EQ(pixel(canvas->surface, 16, 11), 0u);         // up-left: outside 0..90
  EXPECT_EQ(pixel(canvas->surface, 24, 19), 0u);         // down-right
}

TEST(Render, DrawPieReadsItsIntegerWordsAsThePanelsInt32) {
  // The angles and the handle of "DrawPie" are generic words: on a 64-bit build only their low
  // 32 bits count, as on the panel (integer_words_test.cpp holds the services' cases).
  Sim s(panelsim_test::small_project());
  int32_t err = 0;
  CreateCanvasParam create{8, 8};
  const int handle = s.call("CreateCanvas", &create, &err);
  ASSERT_GT(handle, 0);
  const ArcGeometry g{4, 4, 3, 0};
  const FillStyle style{MACRO_FILL_SOLID, 0, 0xFFFF, 0};
  // The low 32 bits of this value are zero: adding it to a word must change nothing, and alone it
  // reads as handle 0, which names no canvas.
  constexpr int64_t kHigh = int64_t{1} << 32;
  struct Case {
    int64_t end;
    int64_t canvas;
    int answer;
    int32_t error;
  };
  const Case cases[] = {
      {90, handle, 1, 0},
      {90, kHigh + handle, 1, 0},
      {90, -kHigh + handle, 1, 0},
      {kHigh + 90, handle, 1, 0},
      {0xFFFFFFA6, handle, 1, 0},  // -90 degrees
      {90, kHigh, 0, panelsim::kBadCanvas},
  };
  for (const Case& c : cases) {
    // The record carries the addresses of the geometry and the style as plain words, so both must
    // outlive the call.
    DrawPieParam pie{{reinterpret_cast<MacroWord>(&g), 0, static_cast<MacroWord>(c.end),
                      reinterpret_cast<MacroWord>(&style), static_cast<MacroWord>(c.canvas), 0}};
    err = 0;
    EXPECT_EQ(s.call("DrawPie", &pie, &err), c.answer) << c.end << " " << c.canvas;
    EXPECT_EQ(err, c.error) << c.end << " " << c.canvas;
  }
}

TEST(Render, PlacesTheCanvasAndWritesAFrame) {
  Sim s(panelsim_test::small_project());
  int32_t err = 0;
  CreateCanvasParam create{8, 4};
  const int handle = s.call("CreateCanvas", &create, &err);
  ASSERT_GT(handle, 0);
  const CanvasPoint points[] = {{0, 0}, {7, 0}};
  const LineStyle white{MACRO_LINE_SOLID, 1, 0xFFFF};
  DrawLineParam line{points, 2, &white, handle};
  ASSERT_EQ(s.call("DrawLine", &line, &err), 1);
  // Mode 1 writes a frame, with the canvas's corner at (30, 20). The line from x 0 to 7 therefore
  // lands on x 30 to 37 of row 20, and the probes at x 29 and row 21 lie just outside it.
  RenderParam render{handle, {1, 30, 20}};
  ASSERT_EQ(s.call("Render", &render, &err), 1);
  ASSERT_EQ(s.sim->frames().written().size(), 1u);
  const auto path = s.sim->frames().written()[0];
  EXPECT_EQ(path.filename(), "0001-frame.png");  // no macro was running
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  // The frame has the size of the screen, not of the canvas, which is only 8 pixels wide.
  EXPECT_EQ(cairo_image_surface_get_width(png), 64);
  EXPECT_EQ(pixel(png, 30, 20), 0xFFFFFFu);
  EXPECT_EQ(pixel(png, 37, 20), 0xFFFFFFu);
  EXPECT_EQ(pixel(png, 29, 20), 0u);
  EXPECT_EQ(pixel(png, 30, 21), 0u);
  cairo_surface_destroy(png);
  // Mode 0 shows without a frame.
  RenderParam quiet{handle, {0, 0, 0}};
  ASSERT_EQ(s.call("Render", &quiet, &err), 1);
  EXPECT_EQ(s.sim->frames().written().size(), 1u);
  FreeCanvasParam free_record{handle};
  EXPECT_EQ(s.call("FreeCanvas", &free_record, &err), 1);
}

}  // namespace

namespace {

// The library's composite shapes on the real canvas: "LoadArcPt" points feed "DrawPolygon" and
// "DrawLine", as a macro body would use them.
TEST(Render, LibraryCircleThroughArcPoints) {
  Sim s(panelsim_test::small_project());
  void* plugin = s.sim->macros().find_by_name("paircopy")->plugin->handle;
  using DrawCycle = int (*)(MacroWord, const LineStyle*, const FillStyle*, CanvasHandle, HostCall);
  // dlsym gives an untyped address, so the compiler cannot check this signature: it has to be kept
  // in step with the library's function by hand.
  const auto draw_cycle = reinterpret_cast<DrawCycle>(dlsym(plugin, "_DrawCycle"));
  ASSERT_NE(draw_cycle, nullptr);
  int32_t err = 0;
  CreateCanvasParam create{64, 48};
  const int handle = s.call("CreateCanvas", &create, &err);
  const ArcGeometry circle{30, 20, 10, 0};
  const LineStyle outline{MACRO_LINE_SOLID, 1, 0x001F};
  const FillStyle fill{MACRO_FILL_SOLID, 0, 0xF800, 0};
  // The library draws by calling back through the function passed last, here the simulator's own
  // dispatcher.
  EXPECT_EQ(draw_cycle(reinterpret_cast<MacroWord>(&circle), &outline, &fill, handle,
                       &panelsim::Dispatcher::host_call), 1);
  // Placed at (0, 0), the canvas has the same coordinates as the frame, so the probes below can be
  // worked out from the circle's centre (30, 20) and radius 10.
  RenderParam render{handle, {1, 0, 0}};
  ASSERT_EQ(s.call("Render", &render, &err), 1);
  cairo_surface_t* png = cairo_image_surface_create_from_png(s.sim->frames().written().at(0).c_str());
  EXPECT_EQ(pixel(png, 30, 20), 0xFF0000u);  // filled centre
  EXPECT_EQ(pixel(png, 40, 20), 0x0000FFu);  // outline at radius 10, on top
  EXPECT_EQ(pixel(png, 30, 10), 0x0000FFu);
  EXPECT_EQ(pixel(png, 45, 20), 0u);         // outside
  cairo_surface_destroy(png);
}

}  // namespace
