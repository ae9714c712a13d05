// The cost of one wait in the session's time: a run of bench_waiter that makes 1000
// "Delay(0)" requests, on its own (each Delay advances the virtual clock and returns) and served
// by the scheduler (each Delay parks the run on its stack and the session continues it), on
// virtual time. Prints the CPU time per Delay of both and the difference: the cost of one park
// and continue.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <cstdio>
#include <string>

#include "bench_project.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/session/register_write.h"
#include "panelsim/triggers/triggered_session.h"
#include "ratio_reporter.h"

namespace {

constexpr int kDelays = 1000;

std::string waiter_project() {
  return "[project]\nname = \"waiter\"\nplugin_dir = \"" MACRO_PLUGIN_DIR "\"\n"
         "[panel]\nwidth = 64\nheight = 48\n[[area]]\nname = \"LW\"\nelements = 64\n"
         "[[init]]\narea = \"LW\"\nfirst = 0\nvalues = [" + std::to_string(kDelays) + "]\n"
         "[macros.bench_waiter]\nid = \"" WAITER_ID "\"\n"
         "[macros.bench_waiter.variables]\n\"1\" = { area = \"LW\", first = 0, length = 1 }\n";
}

void BM_DelayOnItsOwn(benchmark::State& state) {
  bench::BenchSim b(waiter_project(), true);
  for (auto _ : state) benchmark::DoNotOptimize(b.sim->run("bench_waiter"));
  state.SetItemsProcessed(state.iterations() * kDelays);
}
BENCHMARK(BM_DelayOnItsOwn)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_DelayWaitingInTime(benchmark::State& state) {
  bench::BenchSim b(waiter_project(), true);
  panelsim::triggers::TriggeredSession session(*b.sim, true);
  session.scheduler().start();
  for (auto _ : state) benchmark::DoNotOptimize(session.scheduler().run_by_hand("bench_waiter"));
  state.SetItemsProcessed(state.iterations() * kDelays);
}
BENCHMARK(BM_DelayWaitingInTime)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_with_ratios(argc, argv, [](const bench::RatioReporter& reporter) {
    const double own = reporter.seconds("BM_DelayOnItsOwn") / kDelays;
    const double waiting = reporter.seconds("BM_DelayWaitingInTime") / kDelays;
    if (own > 0 && waiting > 0) {
      std::printf("figure: one Delay waiting in the session's time (the run parked and continued), CPU: %.0f ns "
                  "against %.0f ns on its own; one park and continue %.0f ns (target under 5000 ns)\n",
                  waiting * 1e9, own * 1e9, (waiting - own) * 1e9);
    }
  });
}
