// "DrawPolygon" on a star that crosses itself at every point, from 1024 to 8192 points (what a
// macro's buffer holds), filled and bordered. The closing ratio compares the time per point of
// the largest with the smallest, from the figures of this one run: about 1 when the cost grows
// with the points, 8 when it grows with their square.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <map>
#include <vector>

#include "panelsim/graphics/canvas.h"

#include "ratio_reporter.h"

namespace {

std::vector<CanvasPoint> crossing_star(int32_t points) {
  std::vector<CanvasPoint> star(static_cast<size_t>(points));
  const int32_t step = points / 2 - 1;  // odd, so the star visits every point once
  for (int32_t i = 0; i < points; ++i) {
    const double angle = 2 * M_PI * static_cast<double>(static_cast<int64_t>(i) * step % points) / points;
    star[static_cast<size_t>(i)] = {static_cast<int16_t>(400 + 230 * std::cos(angle)),
                                    static_cast<int16_t>(240 + 230 * std::sin(angle))};
  }
  return star;
}

void BM_CrossingStar(benchmark::State& state) {
  const int32_t points = static_cast<int32_t>(state.range(0));
  const std::vector<CanvasPoint> star = crossing_star(points);
  panelsim::PanelConfig panel;
  panelsim::CanvasStore store(panel);
  int32_t error = 0;
  panelsim::Canvas& canvas = *store.find(store.create(800, 480, "bench", &error));
  const FillStyle style{MACRO_FILL_SOLID, 2, 0xF800, 0x001F};
  for (auto _ : state) benchmark::DoNotOptimize(panelsim::draw_polygon(canvas, star.data(), points, style, panel));
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_CrossingStar)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  return bench::run_with_ratios(argc, argv, [](const bench::RatioReporter& reporter) {
    const double small = reporter.seconds("BM_CrossingStar/1024");
    const double large = reporter.seconds("BM_CrossingStar/8192");
    if (small > 0 && large > 0) {
      std::cout << "crossing star of 8192 points: " << large << " s; time per point, 8192 / 1024 points: "
                << (large / 8192) / (small / 1024) << " (linear: about 1, quadratic: 8)\n";
    }
  });
}
