// Areas on a Modbus TCP device on loopback (the scenarios' scripted device, served in this
// process) against the panel's own areas: a _GetWord on each, and a 64000-byte "GetMem" of the
// device area with the requests it made against the fewest the protocol allows. The ratios are
// printed at the end, from the figures of this one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <iostream>
#include <string>
#include <vector>

#include "bench_project.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/modbus_slave/modbus_slave.h"
#include "ratio_reporter.h"

namespace {

using Slave = panelsim::scenario::ModbusSlave;

constexpr int kRepetitions = 5;
constexpr uint32_t kRegisters = 32000;  // 64000 bytes
constexpr uint32_t kBulkBytes = kRegisters * 2;
// Rounds up: one Modbus read carries at most 125 registers, so 32000 of them need (32000 + 124) /
// 125 = 256 requests.
constexpr uint32_t kFewestReads = (kRegisters + 124) / 125;

using GetWordFn = uint16_t (*)(const char*, const char*, int32_t, HostCall);
using GetMemFn = int (*)(void*, const char*, const char*, int32_t, uint32_t, HostCall);

// Starts the device on the first call and hands out the same one afterwards. It is never deleted,
// so it outlives the static simulator whose project points at it.
Slave& slave() {
  static Slave* server = [] {
    auto* s = new Slave(Slave::Transport::kTcp, 1);
    s->set(Slave::Table::kHolding, 0, std::vector<uint16_t>(kRegisters, 7));
    s->start();
    return s;
  }();
  return *server;
}

// paircopy with "1" on the panel's area W and "2" on the device's holding registers.
bench::BenchSim& sim() {
  // Building the text calls slave(), so the server has already been started when its port goes
  // into the project and the simulator loads it.
  static bench::BenchSim instance(std::string(R"(
[project]
plugin_dir = ")") + MACRO_PLUGIN_DIR + R"("
[modbus.plc]
transport = "tcp"
host = "127.0.0.1"
port = )" + std::to_string(slave().port()) + R"(
[[area]]
name = "W"
elements = 32000
[[area]]
name = "HR"
elements = 32000
modbus = { device = "plc", table = "holding" }
[macros.paircopy]
id = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751"
[macros.paircopy.variables]
"1" = { area = "W", first = 0, length = 32000 }
"2" = { area = "HR", first = 0, length = 32000 }
)");
  return instance;
}

// The plug-in's entry points, looked up in the library that the simulator has already loaded. The
// first Api therefore also brings up the simulator and, through it, the device, before the timed
// loop begins.
struct Api {
  Api() {
    void* handle = sim().sim->macros().find_by_name("paircopy")->plugin->handle;
    // dlsym gives the address of the exported pointer, not the text itself, hence the one
    // dereference.
    id = *static_cast<const char* const*>(dlsym(handle, "macroID"));
    get_word = reinterpret_cast<GetWordFn>(dlsym(handle, "_GetWord"));
    get_mem = reinterpret_cast<GetMemFn>(dlsym(handle, "_GetMem"));
    error = static_cast<int32_t*>(dlsym(handle, "g_Errno"));
  }
  const char* id;
  int32_t* error;
  GetWordFn get_word;
  GetMemFn get_mem;
};

void get_word(benchmark::State& state, const char* variable) {
  Api api;
  // A HostCall has no parameter that names a simulator, so the dispatcher is chosen here, and
  // Serving has to stay in scope for the whole loop.
  const panelsim::Dispatcher::Serving serving(sim().sim->dispatcher());
  *api.error = 0;
  for (auto _ : state) benchmark::DoNotOptimize(api.get_word(api.id, variable, 3, &panelsim::Dispatcher::host_call));
  // Looked at once after the loop, which keeps the test out of the measured time.
  if (*api.error != 0) state.SkipWithError(("GetWord failed with code " + std::to_string(*api.error)).c_str());
}

void BM_GetWord_LocalArea(benchmark::State& state) { get_word(state, "1"); }
BENCHMARK(BM_GetWord_LocalArea)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_GetWord_ModbusTcpArea(benchmark::State& state) { get_word(state, "2"); }
BENCHMARK(BM_GetWord_ModbusTcpArea)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Carries the count from the benchmark to main; it stays 0 when a filter leaves the benchmark out,
// and main then prints no bulk figure.
double g_requests_per_bulk_read = 0;

void BM_GetMem_64000_ModbusTcpArea(benchmark::State& state) {
  Api api;
  const panelsim::Dispatcher::Serving serving(sim().sim->dispatcher());
  std::vector<uint8_t> to(kBulkBytes);
  // The server's count runs on from one call to the next, so only the difference belongs to this
  // one.
  const int before = slave().requests();
  for (auto _ : state) {
    if (api.get_mem(to.data(), api.id, "2", 0, kBulkBytes, &panelsim::Dispatcher::host_call) != 1) {
      state.SkipWithError(("GetMem failed with code " + std::to_string(*api.error)).c_str());
      break;
    }
  }
  // Counted where they arrive: on the server.
  g_requests_per_bulk_read = static_cast<double>(slave().requests() - before) / static_cast<double>(state.iterations());
  state.counters["requests"] = g_requests_per_bulk_read;
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}
BENCHMARK(BM_GetMem_64000_ModbusTcpArea)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_with_ratios(argc, argv, [](const bench::RatioReporter& reporter) {
    const double local = reporter.seconds("BM_GetWord_LocalArea");
    const double device = reporter.seconds("BM_GetWord_ModbusTcpArea");
    // seconds() gives 0 for a benchmark that did not run, so this test also keeps the ratio below
    // from dividing by zero.
    if (local > 0 && device > 0) {
      std::cout << "figure: _GetWord on a Modbus TCP area on loopback vs a local area, CPU: " << device * 1e6
                << " us vs " << local * 1e9 << " ns (" << device / local << "x)\n";
    }
    if (g_requests_per_bulk_read > 0) {
      const double bulk = reporter.seconds("BM_GetMem_64000_ModbusTcpArea");
      std::cout << "figure: a 64000-byte GetMem of a Modbus TCP area, CPU: " << bulk * 1e3 << " ms in "
                << g_requests_per_bulk_read << " requests (the fewest is " << kFewestReads << ")\n";
    }
  });
}
