// The dispatcher's cost against a host that only copies bytes, bulk reads against memcpy, and
// one demo run. The ratios are printed at the end, from the figures of this one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <iostream>
#include <map>
#include <vector>

#include "bench_project.h"
#include "macro_runtime/variable_records.h"
#include "panelsim/dispatch/dispatcher.h"
#include "ratio_reporter.h"

namespace {

constexpr uint32_t kMebibyte = 1u << 20;
// The ratios compare medians of several repetitions, so that one disturbed stretch of a busy
// machine does not decide them.
constexpr int kRepetitions = 7;

using GetWordFn = uint16_t (*)(const char*, const char*, int32_t, HostCall);
using GetMemFn = int (*)(void*, const char*, const char*, int32_t, uint32_t, HostCall);

struct Api {
  explicit Api(const panelsim::Simulator& sim) {
    void* handle = sim.macros().find_by_name("paircopy")->plugin->handle;
    id = *static_cast<const char* const*>(dlsym(handle, "macroID"));
    get_word = reinterpret_cast<GetWordFn>(dlsym(handle, "_GetWord"));
    get_mem = reinterpret_cast<GetMemFn>(dlsym(handle, "_GetMem"));
    error = static_cast<int32_t*>(dlsym(handle, "g_Errno"));
  }
  const char* id;
  int32_t* error;  // the plug-in's error word
  GetWordFn get_word;
  GetMemFn get_mem;
};

// The trivial host: serves "GetMem" by copying from one buffer and answers everything else 1.
uint8_t g_trivial_store[64];
int trivial_host(const char* command, void* params, int32_t* err) {
  (void)err;
  if (command[0] == 'G') {
    auto* p = static_cast<MemParam*>(params);
    std::memcpy(p->buffer, g_trivial_store + p->index * 2, p->count);
  }
  return 1;
}

bench::BenchSim& mebibyte_sim() {
  static bench::BenchSim sim(bench::one_mebibyte_project());
  return sim;
}

void BM_GetWord_TrivialHost(benchmark::State& state) {
  Api api(*mebibyte_sim().sim);
  for (auto _ : state) benchmark::DoNotOptimize(api.get_word(api.id, "1", 3, &trivial_host));
}
BENCHMARK(BM_GetWord_TrivialHost)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_GetWord_Panelsim(benchmark::State& state) {
  Api api(*mebibyte_sim().sim);
  const panelsim::Dispatcher::Serving serving(mebibyte_sim().sim->dispatcher());
  *api.error = 0;
  for (auto _ : state) benchmark::DoNotOptimize(api.get_word(api.id, "1", 3, &panelsim::Dispatcher::host_call));
  // A getter returns the value read and reports a failure only in the error word.
  if (*api.error != 0) state.SkipWithError("GetWord requests failed: the figure measures no read");
}
BENCHMARK(BM_GetWord_Panelsim)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_Memcpy_1MiB(benchmark::State& state) {
  std::vector<uint8_t> from(kMebibyte, 1), to(kMebibyte);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kMebibyte);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kMebibyte);
}
BENCHMARK(BM_Memcpy_1MiB)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_GetMem_1MiB_Panelsim(benchmark::State& state) {
  Api api(*mebibyte_sim().sim);
  const panelsim::Dispatcher::Serving serving(mebibyte_sim().sim->dispatcher());
  std::vector<uint8_t> to(kMebibyte);
  for (auto _ : state) {
    const int result = api.get_mem(to.data(), api.id, "1", 0, kMebibyte, &panelsim::Dispatcher::host_call);
    benchmark::ClobberMemory();
    if (result != 1) {
      state.SkipWithError("a GetMem request failed: the figure measures no copy");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kMebibyte);
}
BENCHMARK(BM_GetMem_1MiB_Panelsim)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_DemoRun_NoPng(benchmark::State& state) {
  std::ostringstream console;
  auto sim = bench::demo_simulator(console);
  for (auto _ : state) {
    if (sim->run("chainplot1") != 0) {
      state.SkipWithError(("chainplot1 failed: " + console.str().substr(0, 2000)).c_str());
      break;
    }
  }
}
BENCHMARK(BM_DemoRun_NoPng)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  // The repetitions of the benchmarks take turns, so that a busy stretch of the machine falls on
  // both sides of a ratio; a flag on the command line still overrides it.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double trivial = reporter.seconds("BM_GetWord_TrivialHost");
  const double dispatched = reporter.seconds("BM_GetWord_Panelsim");
  const double copy = reporter.seconds("BM_Memcpy_1MiB");
  const double bulk = reporter.seconds("BM_GetMem_1MiB_Panelsim");
  if (trivial > 0 && dispatched > 0) {
    std::cout << "figure: _GetWord through panelsim vs a copying host, CPU: " << dispatched * 1e9 << " ns vs "
              << trivial * 1e9 << " ns (" << dispatched / trivial << "x; target at most 2.5x)\n";
  }
  if (copy > 0 && bulk > 0) {
    std::cout << "figure: _GetMem 1 MiB throughput vs memcpy, CPU: " << copy / bulk << " of memcpy (target at least 0.9)\n";
  }
  const double pairs_1k = reporter.seconds("BM_SelectFreePairs/1k");
  const double pairs_100k = reporter.seconds("BM_SelectFreePairs/100k");
  if (pairs_1k > 0 && pairs_100k > 0) {
    std::cout << "figure: SqlSelect+SqlFree pairs per second, 100k pairs vs 1k pairs: "
              << (1e5 / pairs_100k) / (1e3 / pairs_1k) << " (flat is about 1)\n";
  }
  const double demo = reporter.seconds("BM_DemoRun_NoPng");
  if (demo > 0) std::cout << "figure: one chainplot1 run with pathview, no PNG, CPU: " << demo * 1e6 << " us\n";
  benchmark::Shutdown();
  return 0;
}
