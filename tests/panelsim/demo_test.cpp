// The demo project with the real macros: chainplot1 starts pathview, draws its green chain on the
// expected pixels and stores the joints where pathview reads them on the next run.
#include <cairo.h>

#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/session/simulator.h"
#include "panelsim/core/register_values.h"
#include "sim_fixture.h"

namespace {

// Joints of the demo's chain: origin (100, 400), 8 links of 50 pixels, first tilted 30 degrees,
// then bending 20, 15, 10, 10, 10, 10, 10 degrees (worked out by hand from the link rules).
const std::pair<int, int> kJoints[] = {{100, 400}, {143, 424}, {189, 407}, {229, 379}, {264, 344},
                                       {292, 304}, {313, 259}, {325, 211}, {329, 162}};

// The pixel's 8-8-8 colour; kNoPixel when the PNG could not be read or the pixel lies outside.
constexpr uint32_t kNoPixel = 0xFF000000u;

uint32_t png_pixel(cairo_surface_t* png, int x, int y) {
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS || x < 0 || y < 0 ||
      x >= cairo_image_surface_get_width(png) || y >= cairo_image_surface_get_height(png)) {
    return kNoPixel;
  }
  const uint8_t* row = cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png);
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return v & 0xFFFFFF;
}

struct Demo {
  Demo() : dir(panelsim_test::fresh_dir("demo")) {
    panelsim::SimulatorOptions options;
    options.plugin_dir = MACRO_PLUGIN_DIR;
    options.output_dir = dir;
    sim = std::make_unique<panelsim::Simulator>(panelsim::load_project(DEMO_PROJECT), options, console);
  }
  uint32_t lw(uint32_t index) { return panelsim::load_register_element(*sim->registers().find("LW"), index); }
  cairo_surface_t* frame(size_t i) {
    return cairo_image_surface_create_from_png(sim->frames().written().at(i).c_str());
  }
  std::filesystem::path dir;
  std::ostringstream console;
  std::unique_ptr<panelsim::Simulator> sim;
};

TEST(Demo, Chainplot1DrawsItsChainAndStoresTheJoints) {
  Demo demo;
  EXPECT_EQ(demo.sim->run("chainplot1"), 0);
  ASSERT_EQ(demo.sim->frames().written().size(), 2u);
  EXPECT_EQ(demo.sim->frames().written()[0].filename(), "0001-pathview.png");
  EXPECT_EQ(demo.sim->frames().written()[1].filename(), "0002-chainplot1.png");

  // "5" is LW 256-290, "6" LW 300-334: joints 0-8, the tail repeats joint 8, entry 34 is 0.
  for (size_t j = 0; j < 34; ++j) {
    const auto& joint = kJoints[std::min<size_t>(j, 8)];
    EXPECT_EQ(demo.lw(256 + j), static_cast<uint32_t>(joint.first)) << "x of joint " << j;
    EXPECT_EQ(demo.lw(300 + j), static_cast<uint32_t>(joint.second)) << "y of joint " << j;
  }
  EXPECT_EQ(demo.lw(290), 0u);
  EXPECT_EQ(demo.lw(345), 43u);  // "8" index 1: first-link displacement x
  EXPECT_EQ(demo.lw(347), 24u);  // "8" index 3: y

  cairo_surface_t* chain = demo.frame(1);
  ASSERT_EQ(cairo_surface_status(chain), CAIRO_STATUS_SUCCESS);
  for (const auto& [x, y] : kJoints) EXPECT_EQ(png_pixel(chain, x, y), 0x00FF00u) << x << "," << y;
  EXPECT_EQ(png_pixel(chain, 250, 250), 0u);
  EXPECT_EQ(png_pixel(chain, 50, 50), 0u);  // pathview's path is covered by chainplot1's canvas
  cairo_surface_destroy(chain);

  cairo_surface_t* path = demo.frame(0);  // the demo's initial zigzag, in white
  EXPECT_EQ(png_pixel(path, 50, 50), 0xFFFFFFu);
  EXPECT_EQ(png_pixel(path, 100, 150), 0xFFFFFFu);
  EXPECT_EQ(png_pixel(path, 143, 424), 0u);
  cairo_surface_destroy(path);
}

TEST(Demo, PathviewReadsTheJointsOfThePreviousRun) {
  Demo demo;
  demo.sim->run("chainplot1");
  demo.sim->run("chainplot1");
  // The second run's chain is the first one's: its frame is not written again.
  EXPECT_EQ(demo.sim->frames().shown(), 4);
  ASSERT_EQ(demo.sim->frames().written().size(), 3u);
  EXPECT_EQ(demo.sim->frames().written()[2].filename(), "0003-pathview.png");
  cairo_surface_t* path = demo.frame(2);
  for (const auto& [x, y] : kJoints) EXPECT_EQ(png_pixel(path, x, y), 0xFFFFFFu) << x << "," << y;
  cairo_surface_destroy(path);
}

TEST(Demo, Chainplot2SharesTheJointRegisters) {
  Demo demo;
  demo.sim->run("chainplot2");
  // Origin (60, 300); the first link is horizontal: 60 / 2 = 30 pixels.
  EXPECT_EQ(demo.lw(256), 60u);
  EXPECT_EQ(demo.lw(300), 300u);
  EXPECT_EQ(demo.lw(257), 90u);
  EXPECT_EQ(demo.lw(301), 300u);
  demo.sim->run("pathview");
  cairo_surface_t* path = demo.frame(2);
  EXPECT_EQ(png_pixel(path, 90, 300), 0xFFFFFFu);
  cairo_surface_destroy(path);
}

TEST(Demo, UnfreedCanvasesAreReleasedAndReported) {
  panelsim_test::Sim s(panelsim_test::small_project(R"(
[macros.test_leaker]
id = "7a2e9c3d1f4b405ca8e3f2a1b0c9d8e7"
)"));
  s.sim->run("test_leaker");
  EXPECT_NE(s.console.str().find("canvas 1 (20x10) of test_leaker was not freed"), std::string::npos)
      << s.console.str();
  EXPECT_EQ(s.sim->canvases().leaked().size(), 1u);
  s.sim->run("test_leaker");
  EXPECT_EQ(s.sim->canvases().leaked().size(), 2u);  // released after each run, not piled up
}

}  // namespace
