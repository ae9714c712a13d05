// The screen served to the page: its PNG is encoded when asked for, once per change of the
// pixels, and shows the pixels of the last frame taken, not those drawn since.
#include <cairo.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "panelsim/live_history/screen_snapshot.h"

namespace {

void paint(cairo_surface_t* surface, double red) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, red, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// The red of the PNG's first pixel, read back through Cairo.
int first_red(const std::string& png) {
  struct Reader {
    const std::string& bytes;
    size_t at = 0;
  } reader{png};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  uint32_t pixel = 0;
  std::memcpy(&pixel, cairo_image_surface_get_data(image), 4);
  cairo_surface_destroy(image);
  return static_cast<int>((pixel >> 16) & 0xFF);
}

TEST(ScreenSnapshot, EncodesOnAskOncePerChangeAndShowsTheLastFrameTaken) {
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, 33, 20);  // odd: rows are padded
  panelsim::serve::ScreenSnapshot snapshot;
  EXPECT_TRUE(snapshot.take(screen));
  EXPECT_FALSE(snapshot.take(screen));  // the same frame again changes nothing
  EXPECT_EQ(snapshot.encoded(), 0u);    // nobody asked

  const std::string black = snapshot.png();
  EXPECT_EQ(first_red(black), 0);
  EXPECT_EQ(snapshot.png(), black);
  EXPECT_EQ(snapshot.encoded(), 1u);

  paint(screen, 1.0);                    // drawn, not yet taken: the page still sees black
  EXPECT_EQ(snapshot.png(), black);
  EXPECT_TRUE(snapshot.take(screen));
  EXPECT_FALSE(snapshot.take(screen));
  EXPECT_EQ(first_red(snapshot.png()), 255);
  EXPECT_EQ(snapshot.png(), snapshot.png());
  EXPECT_EQ(snapshot.encoded(), 2u);
  EXPECT_EQ(snapshot.changes(), 2u);
  cairo_surface_destroy(screen);
}

}  // namespace
