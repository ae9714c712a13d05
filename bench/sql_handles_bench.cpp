// Pairs of "SqlSelect" and "SqlFree" through the dispatcher, in a fresh session each: the cost
// of a pair must not grow with the number of tables that the session has freed before.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <memory>

#include "bench_project.h"
#include "macro_runtime/service_records.h"
#include "panelsim/core/dispatcher.h"

namespace {

using SqlSelectFn = int (*)(MacroWord, MacroWord, MacroWord, MacroWord, MacroWord, HostCall);
using SqlFreeFn = int (*)(MacroWord, HostCall);

std::string database_project() {
  return R"(
[project]
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[macros.paircopy]
id = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751"
[database]
path = ":memory:"
)";
}

void BM_SelectFreePairs(benchmark::State& state, int pairs) {
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<bench::BenchSim>(database_project());
    void* plugin = session->sim->macros().find_by_name("paircopy")->plugin->handle;
    const auto select = reinterpret_cast<SqlSelectFn>(dlsym(plugin, "_SqlSelect"));
    const auto release = reinterpret_cast<SqlFreeFn>(dlsym(plugin, "_SqlFree"));
    const auto query = reinterpret_cast<MacroWord>("SELECT 1");
    bool failed = false;
    {
      // host_call serves the session's dispatcher only within a serving scope; outside one it
      // answers every request "unsupported" without reaching SQLite.
      const panelsim::Dispatcher::Serving serving(session->sim->dispatcher());
      state.ResumeTiming();
      for (int i = 0; i < pairs; ++i) {
        MacroWord handle = 0;
        const int selected = select(query, reinterpret_cast<MacroWord>(&handle), 0, 0, 0,
                                    &panelsim::Dispatcher::host_call);
        const int freed = release(handle, &panelsim::Dispatcher::host_call);
        if (selected != 0 || handle == 0 || freed != 0) {
          failed = true;
          break;
        }
      }
      state.PauseTiming();
    }
    session.reset();
    state.ResumeTiming();
    if (failed) {
      state.SkipWithError("a SqlSelect or SqlFree request failed: the pairs would measure no query");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * pairs);
}
// The closing ratio of panelsim_bench.cpp compares the 100k figure with the 1k one.
BENCHMARK_CAPTURE(BM_SelectFreePairs, 1k, 1000)
    ->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SelectFreePairs, 10k, 10000)
    ->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SelectFreePairs, 100k, 100000)
    ->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
