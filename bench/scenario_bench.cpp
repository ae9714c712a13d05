// The cost of `panelsim test` per case: a generated suite of paircopy cases through the runner
// (a child process, a fresh folder and session, the checks and the report per case) against the
// same sessions and runs made in this process without it, its plug-ins kept loaded as the
// runner's workers keep them. The overhead per case is printed at the end, from the figures of
// this one run, with a bare fork, exit and wait: a floor the runner pays once per worker, not
// per case.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "panelsim/plugins/resident_plugins.h"
#include "panelsim/project/project_file.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/test_run/runner.h"
#include "panelsim/session/simulator.h"

namespace {

constexpr int kCases = 1000;
constexpr int kRepetitions = 3;

// Wall time of each repetition of a suite, in seconds, for the figures printed at the end.
std::vector<double> g_runner_s, g_in_process_s, g_fork_s;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d = std::filesystem::temp_directory_path() / "scenario_bench";
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

uint16_t first_word(int i) { return static_cast<uint16_t>(i + 1); }
uint16_t second_word(int i) { return static_cast<uint16_t>(2 * i + 3); }

// Case i gives the pair (i + 1, 2i + 3) and expects it copied twice over.
std::filesystem::path generated_suite() {
  const std::filesystem::path file = work_dir() / "paircopy.scenarios.toml";
  std::ofstream out(file);
  out << "project = \"" << DEMO_PROJECT << "\"\n";
  for (int i = 0; i < kCases; ++i) {
    const int a = first_word(i), b = second_word(i);
    out << "\n[[case]]\nname = \"pair " << i << "\"\nrun = { macro = \"paircopy\" }\n"
        << "given = { registers = [\"LW:704=" << a << "," << b << "\"] }\n"
        << "expect = { result = 0, registers = [\"LW:700=" << a << "," << b << "," << a << "," << b
        << "\"], requests = { GetMem = 2, SetMem = 4 } }\n";
  }
  return file;
}

void BM_Runner(benchmark::State& state) {
  panelsim::scenario::RunnerOptions options;
  options.scenario_file = generated_suite();
  options.plugin_dir = MACRO_PLUGIN_DIR;
  options.output = work_dir() / "cases";
  for (auto _ : state) {
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    const int status = panelsim::scenario::run_scenarios(options, out, err);
    g_runner_s.push_back(seconds_since(start));
    if (status != 0) {
      state.SkipWithError(("the suite failed: " + err.str() + out.str().substr(0, 2000)).c_str());
      return;
    }
  }
  state.counters["cases"] = kCases;
}
BENCHMARK(BM_Runner)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime();

// The same sessions, sets, runs and register checks, one after the other in this process.
void BM_InProcess(benchmark::State& state) {
  const panelsim::Project project = panelsim::load_project(DEMO_PROJECT);
  panelsim::SimulatorOptions options;
  options.plugin_dir = MACRO_PLUGIN_DIR;
  options.output_dir = work_dir() / "in_process";
  options.write_frames = false;
  options.virtual_time = true;
  panelsim::ResidentPlugins resident;  // loaded once, their globals put back per session
  options.resident_plugins = &resident;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCases; ++i) {
      std::ostringstream console;
      panelsim::Simulator sim(project, options, console);
      panelsim::RegisterSet set;
      panelsim::parse_register_set("LW:704=" + std::to_string(first_word(i)) + "," + std::to_string(second_word(i)), &set);
      panelsim::apply_register_set(sim.registers(), set);
      const int result = sim.run("paircopy");
      sim.shutdown(console);
      const panelsim::RegisterArea& lw = *sim.registers().find("LW");
      if (result != 0 || panelsim::load_register_element(lw, 702) != first_word(i) ||
          panelsim::load_register_element(lw, 703) != second_word(i)) {
        state.SkipWithError("paircopy did not copy the pair");
        return;
      }
    }
    g_in_process_s.push_back(seconds_since(start));
  }
  state.counters["cases"] = kCases;
}
BENCHMARK(BM_InProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime();

// What the runner cannot do without: a child process per case, forked, exited and waited for.
void BM_ForkExitWait(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    g_fork_s.push_back(seconds_since(start));
  }
}
BENCHMARK(BM_ForkExitWait)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double runner = median(g_runner_s);
  const double in_process = median(g_in_process_s);
  const double fork = median(g_fork_s);
  std::printf("figure: panelsim test -j1 vs in-process, per case, %d paircopy cases: %.3f ms vs %.3f ms "
              "(overhead %.3f ms, %.2fx; target overhead below 1 ms)\n",
              kCases, runner * 1e3 / kCases, in_process * 1e3 / kCases, (runner - in_process) * 1e3 / kCases,
              in_process > 0 ? runner / in_process : 0.0);
  // This process holds the benchmark library and a loaded project: its fork copies more page
  // tables than the runner's small workers do, so it sits above the machine's floor.
  std::printf("figure: fork+exit+wait of this process (once per worker, not per case): %.0f us\n", fork * 1e6);
  benchmark::Shutdown();
  return 0;
}
