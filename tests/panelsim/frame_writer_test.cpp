// The frame folder: earlier sessions' frames are removed whatever their number, and a frame that
// cannot be written leaves no file behind.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "panelsim/graphics/frame_writer.h"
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
    const rlimit limit{100, 100};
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

}  // namespace
