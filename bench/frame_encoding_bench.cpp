// Writing an 800x600 frame as PNG: Cairo's own writer (libpng at zlib's default level, filters
// chosen per row) against the frame writer's settings (zlib level 1, the "up" filter). The
// closing lines give the ratio and both files' sizes.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "panelsim/graphics/png_encoder.h"
#include "ratio_reporter.h"

namespace {

// A screen like the demo's: a black panel with polylines and a filled shape.
cairo_surface_t* sample_frame() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 600);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  for (int line = 0; line < 12; ++line) {
    cairo_set_source_rgb(cr, (line % 3) / 2.0, 1.0 - (line % 2), 0.5);
    cairo_move_to(cr, 0, 50 * line);
    for (int x = 0; x <= 800; x += 25) cairo_line_to(cr, x, 50 * line + 40 * std::sin(x / 60.0 + line));
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
  cairo_arc(cr, 400, 300, 120, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

const char* const kPath = "frame_encoding_bench.png";

long file_size() {
  std::FILE* file = std::fopen(kPath, "rb");
  if (file == nullptr) return -1;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size;
}

long cairo_size = 0, writer_size = 0;

void BM_Png800x600_CairoDefault(benchmark::State& state) {
  cairo_surface_t* frame = sample_frame();
  for (auto _ : state) cairo_surface_write_to_png(frame, kPath);
  cairo_size = file_size();
  cairo_surface_destroy(frame);
}
BENCHMARK(BM_Png800x600_CairoDefault)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Png800x600_FrameWriter(benchmark::State& state) {
  cairo_surface_t* frame = sample_frame();
  for (auto _ : state) {
    std::FILE* file = std::fopen(kPath, "wb");
    panelsim::write_png(frame, file);
    std::fclose(file);
  }
  writer_size = file_size();
  cairo_surface_destroy(frame);
}
BENCHMARK(BM_Png800x600_FrameWriter)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_with_ratios(argc, argv, [](const bench::RatioReporter& reporter) {
    const double cairo = reporter.seconds("BM_Png800x600_CairoDefault");
    const double writer = reporter.seconds("BM_Png800x600_FrameWriter");
    if (cairo > 0 && writer > 0) {
      std::cout << "800x600 PNG: Cairo's writer " << cairo * 1e3 << " ms (" << cairo_size
                << " bytes), the frame writer " << writer * 1e3 << " ms (" << writer_size
                << " bytes): " << cairo / writer << " times faster\n";
    }
    std::remove(kPath);
  });
}
