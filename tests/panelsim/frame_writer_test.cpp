// The frame folder: earlier sessions' frames are removed whatever their number, and a frame that
// cannot be written leaves no file behind.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/graphics/frame_writer.h"
#include "panelsim/graphics/png_encoder.h"
#include "sim_fixture.h"

namespace {

TEST(FrameWriter, ASessionRemovesEveryEarlierFrameAndNothingElse) {
  const auto dir = panelsim_test::fresh_dir("frames");
  const char* earlier[] = {"0001-pathview.png", "9999-a.png", "10000-chainplot1.png", "123456-b.png",
                           "0002-c.png.part"};
  const char* kept[] = {"notes.png", "001-short.png", "0001-pathview.txt", "x0001-a.png"};
  for (const char* name : earlier) std::ofstream(dir / name) << "x";
  for (const char* name : kept) std::ofstream(dir / name) << "x";
  panelsim::FrameWriter writer(dir);
  ASSERT_EQ(writer.prepare(), "");
  for (const char* name : earlier) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST(FrameWriter, AFailedWriteLeavesNoFile) {
  const auto dir = panelsim_test::fresh_dir("frames");
  // A child whose writes fail as on a full disk (EFBIG once the file would grow).
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{40, 40};  // past the signature and the header: a black frame's palette PNG is small
    ::setrlimit(RLIMIT_FSIZE, &limit);
    cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
    panelsim::FrameWriter writer(dir);
    std::string problem;
    const bool written = writer.write(screen, "m", &problem);
    ::_exit(!written && problem.find("cannot write") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  panelsim::FrameWriter writer(dir);
  std::string problem;
  ASSERT_TRUE(writer.write(screen, "m", &problem)) << problem;
  cairo_surface_destroy(screen);
  EXPECT_GT(std::filesystem::file_size(dir / "0001-m.png"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "0001-m.png.part"));
}

// A 5-6-5 surface whose pixels take `colours` distinct values (the first ones of all 65536, then
// repeated), as a panel's screen is: 256 x 256 pixels.
cairo_surface_t* screen_of(uint32_t colours) {
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, 256, 256);
  unsigned char* data = cairo_image_surface_get_data(screen);
  const int stride = cairo_image_surface_get_stride(screen);
  for (uint32_t i = 0; i < 65536; ++i) {
    // Spread over every field's bits, so that a few colours still cover red, green and blue.
    const uint16_t value = static_cast<uint16_t>(((i % colours) * 40503u) & 0xFFFF);
    std::memcpy(data + (i / 256) * stride + (i % 256) * 2, &value, 2);
  }
  cairo_surface_mark_dirty(screen);
  return screen;
}

// What Cairo shows of the surface in 8-8-8: the pixels that a frame must hold.
std::vector<uint32_t> cairo_pixels(cairo_surface_t* surface) {
  cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 256);
  cairo_t* cr = cairo_create(rgb);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(rgb);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint32_t value;
      std::memcpy(&value, cairo_image_surface_get_data(rgb) + y * cairo_image_surface_get_stride(rgb) + 4 * x, 4);
      pixels.push_back(value & 0xFFFFFF);
    }
  }
  cairo_surface_destroy(rgb);
  return pixels;
}

// Frames are lossless whatever their colours: a palette of 1, 2, 4 or 8 bits an index up to
// 256 colours, 8-8-8 beyond; every 5-6-5 value reads back as Cairo widens it.
TEST(PngEncoder, EveryFrameReadsBackAsCairoShowsTheScreen) {
  const auto dir = panelsim_test::fresh_dir("png_encoder");
  for (const uint32_t colours : {1u, 2u, 3u, 4u, 5u, 16u, 17u, 256u, 257u, 65536u}) {
    cairo_surface_t* screen = screen_of(colours);
    const std::filesystem::path file = dir / ("colours" + std::to_string(colours) + ".png");
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(panelsim::write_png(screen, out), "") << colours;
    std::fclose(out);
    cairo_surface_t* read = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS) << colours;
    EXPECT_EQ(cairo_pixels(read), cairo_pixels(screen)) << colours << " colours";
    cairo_surface_destroy(read);
    cairo_surface_destroy(screen);
  }
}

// A frame whose pixels equal the last one written for its macro is counted but not written
// again; the numbers go on counting every frame shown. Another macro's frame is written.
TEST(FrameWriter, AFrameLikeTheLastOneOfItsMacroIsNotWrittenAgain) {
  const auto dir = panelsim_test::fresh_dir("frames_repeated");
  panelsim::FrameWriter writer(dir);
  ASSERT_EQ(writer.prepare(), "");
  cairo_surface_t* screen = screen_of(3);
  cairo_surface_t* other = screen_of(5);
  std::string problem;
  ASSERT_TRUE(writer.write(screen, "a", &problem)) << problem;
  ASSERT_TRUE(writer.write(other, "b", &problem)) << problem;
  ASSERT_TRUE(writer.write(screen, "a", &problem)) << problem;  // as a's last: not written
  ASSERT_TRUE(writer.write(screen, "b", &problem)) << problem;  // b showed other pixels last
  uint16_t changed = 0xFFFF;
  std::memcpy(cairo_image_surface_get_data(screen) + 255 * cairo_image_surface_get_stride(screen), &changed, 2);
  cairo_surface_mark_dirty(screen);
  ASSERT_TRUE(writer.write(screen, "a", &problem)) << problem;  // one pixel changed
  cairo_surface_destroy(screen);
  cairo_surface_destroy(other);
  EXPECT_EQ(writer.shown(), 5);
  EXPECT_EQ(writer.identical(), 1);
  std::vector<std::string> names;
  for (const auto& path : writer.written()) names.push_back(path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"0001-a.png", "0002-b.png", "0004-b.png", "0005-a.png"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "0003-a.png"));
}

}  // namespace
