// The register journal on the first write of a whole 128 MiB area (one "SetMem" of it): what
// the journal costs before the copy, against the copy alone. Three writes: one that changes
// every page, one that changes one element, one that writes the area back as it is. The
// counter kept_MiB is what the journal holds afterwards. Each write finds the memory it keeps
// fresh from the system (malloc_trim between them), as the first write of a session does.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <vector>

#include "panelsim/core/register_journal.h"

namespace {

constexpr size_t kAreaBytes = size_t{128} << 20;

std::vector<uint8_t>& area() {
  static std::vector<uint8_t> bytes(kAreaBytes, 0x11);
  return bytes;
}

void first_write(benchmark::State& state, const std::vector<uint8_t>& incoming) {
  std::vector<uint8_t>& bytes = area();
  size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memset(bytes.data(), 0x11, kAreaBytes);  // the area as the runs found it
    auto journal = std::make_unique<panelsim::RegisterJournal>();
    state.ResumeTiming();
    journal->before_write(bytes, 0, incoming.data(), incoming.size());
    std::memcpy(bytes.data(), incoming.data(), incoming.size());
    benchmark::ClobberMemory();
    state.PauseTiming();
    kept = journal->page_count() * panelsim::RegisterJournal::kPageBytes;
    journal.reset();
    malloc_trim(0);  // the next write gets fresh memory, as the first write of a run does
    state.ResumeTiming();
  }
  state.counters["kept_MiB"] = static_cast<double>(kept) / (1 << 20);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kAreaBytes));
}

void BM_FirstSetMem128MiB_EveryPageChanged(benchmark::State& state) {
  first_write(state, std::vector<uint8_t>(kAreaBytes, 0x22));
}
BENCHMARK(BM_FirstSetMem128MiB_EveryPageChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_FirstSetMem128MiB_OneElementChanged(benchmark::State& state) {
  std::vector<uint8_t> incoming(kAreaBytes, 0x11);
  incoming[kAreaBytes / 2] = 0x22;
  first_write(state, incoming);
}
BENCHMARK(BM_FirstSetMem128MiB_OneElementChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_FirstSetMem128MiB_NothingChanged(benchmark::State& state) {
  first_write(state, std::vector<uint8_t>(kAreaBytes, 0x11));
}
BENCHMARK(BM_FirstSetMem128MiB_NothingChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_Memcpy128MiB(benchmark::State& state) {
  std::vector<uint8_t> incoming(kAreaBytes, 0x22);
  for (auto _ : state) {
    std::memcpy(area().data(), incoming.data(), kAreaBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kAreaBytes));
}
BENCHMARK(BM_Memcpy128MiB)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
