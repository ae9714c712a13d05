// Writing the demo's real frames (examples/demo/golden, 800x600, as the 5-6-5 screen holds them)
// as PNG with each candidate setting of the frame writer's encoder, and with Cairo's own writer.
// The closing lines give each setting's time against the old default (8-bit RGB, zlib level 1,
// the "up" filter) and the files' sizes: the frame writer's default (png_encoder.h: a palette,
// Z_RLE, no filter) was chosen from them.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <zlib.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "panelsim/graphics/png_encoder.h"
#include "ratio_reporter.h"

namespace {

const char* const kFrames[] = {DEMO_GOLDEN_DIR "/pathview-path.png", DEMO_GOLDEN_DIR "/chainplot1-chain.png"};
// One file in the working directory, overwritten by each write. file_size therefore reports the
// latest frame only and has to be called before the next one is written.
const char* const kPath = "frame_encoding_bench.png";

// The golden frame as the screen holds it: a 5-6-5 surface (the goldens came from one).
cairo_surface_t* screen_frame(const char* file) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(file);
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, cairo_image_surface_get_width(png),
                                                       cairo_image_surface_get_height(png));
  cairo_t* cr = cairo_create(screen);
  // SOURCE replaces the destination pixels instead of blending with them, so the new surface's
  // initial content has no part in the result.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
  // Finishes any pending drawing, so that code reading the surface's memory directly sees the
  // painted pixels.
  cairo_surface_flush(screen);
  return screen;
}

// Gives -1 when the file cannot be opened. The writer must have closed the file first, or bytes
// still in its buffer would be missing from the size.
long file_size() {
  std::FILE* file = std::fopen(kPath, "rb");
  if (file == nullptr) return -1;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size;
}

// The name is both the end of the benchmark's name and the key in g_sizes, so it must be unique in
// the table. main looks up "Rgb_Level1_Up" by its text as the baseline, so renaming that entry
// means changing main too.
struct Setting {
  const char* name;
  panelsim::PngSettings settings;
};
const Setting kSettings[] = {
    {"Rgb_Level1_Up", {1, Z_DEFAULT_STRATEGY, panelsim::PngSettings::kUp, false}},
    {"Rgb_Level1_Rle_NoFilter", {1, Z_RLE, panelsim::PngSettings::kNone, false}},
    {"Rgb_Level1_Rle_Up", {1, Z_RLE, panelsim::PngSettings::kUp, false}},
    {"Rgb_Level1_NoFilter", {1, Z_DEFAULT_STRATEGY, panelsim::PngSettings::kNone, false}},
    {"Rgb_Level6_LibpngFilters", {6, Z_DEFAULT_STRATEGY, panelsim::PngSettings::kLibpngChooses, false}},
    {"Palette_Level1_Rle_NoFilter", {1, Z_RLE, panelsim::PngSettings::kNone, true}},
    {"Palette_Level1_Up", {1, Z_DEFAULT_STRATEGY, panelsim::PngSettings::kUp, true}},
};
// Each benchmark fills in its own entry and main reads them all after the runs. A benchmark left
// out by a filter has no entry and so no closing line.
std::map<std::string, long> g_sizes;  // bytes of both frames

void BM_DemoFrames(benchmark::State& state, Setting setting) {
  std::vector<cairo_surface_t*> frames;
  // The frames are decoded and converted before the timed loop. What is timed is opening the file,
  // encoding, closing it and looking up its size.
  for (const char* file : kFrames) frames.push_back(screen_frame(file));
  long bytes = 0;
  for (auto _ : state) {
    // Starts again in each iteration, so the figure kept after the loop is the size of one pass
    // over the frames, not a sum over the iterations.
    bytes = 0;
    for (cairo_surface_t* frame : frames) {
      std::FILE* file = std::fopen(kPath, "wb");
      const std::string problem = panelsim::write_png(frame, file, setting.settings);
      std::fclose(file);
      if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        break;
      }
      bytes += file_size();
    }
  }
  g_sizes[setting.name] = bytes;
  for (cairo_surface_t* frame : frames) cairo_surface_destroy(frame);
}

void BM_DemoFrames_CairoWriter(benchmark::State& state) {
  std::vector<cairo_surface_t*> frames;
  // These surfaces keep the format Cairo's decoder gave them; they do not go through screen_frame.
  for (const char* file : kFrames) frames.push_back(cairo_image_surface_create_from_png(file));
  long bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (cairo_surface_t* frame : frames) {
      if (cairo_surface_write_to_png(frame, kPath) != CAIRO_STATUS_SUCCESS) state.SkipWithError("Cairo's writer failed");
      bytes += file_size();
    }
  }
  g_sizes["CairoWriter"] = bytes;
  for (cairo_surface_t* frame : frames) cairo_surface_destroy(frame);
}

}  // namespace

int main(int argc, char** argv) {
  // Registration has to come before run_with_ratios, which runs whatever is registered by then.
  for (const Setting& setting : kSettings) {
    benchmark::RegisterBenchmark((std::string("BM_DemoFrames/") + setting.name).c_str(), BM_DemoFrames, setting)
        ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  }
  benchmark::RegisterBenchmark("BM_DemoFrames/CairoWriter", BM_DemoFrames_CairoWriter)
      ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  return bench::run_with_ratios(argc, argv, [](const bench::RatioReporter& reporter) {
    const double old_default = reporter.seconds("BM_DemoFrames/Rgb_Level1_Up");
    std::cout << "The demo's two frames, time against RGB at level 1 with the up filter (the old default), and bytes:\n";
    for (const auto& [name, bytes] : g_sizes) {
      // The key completes the registered name: "Palette_Level1_Up" is looked up as
      // "BM_DemoFrames/Palette_Level1_Up". An unknown name gives 0, which the test below turns
      // into no output instead of a division by zero.
      const double seconds = reporter.seconds("BM_DemoFrames/" + name);
      if (seconds > 0 && old_default > 0) {
        std::cout << "  " << name << ": " << seconds * 1e3 << " ms, " << seconds / old_default << " times, "
                  << bytes << " bytes\n";
      }
    }
    std::remove(kPath);
  });
}
