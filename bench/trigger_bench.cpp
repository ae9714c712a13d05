// The cost of the triggers: evaluating one register write with 1, 100 and 10 000 triggers defined
// (all but one on other elements: the index by area and byte range must keep the cost flat), and
// ten simulated minutes of the demo project with its triggers, in virtual time, against the wall
// time they take. Prints both; run it on a quiet machine.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iterator>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "panelsim/project/project_file.h"
#include "panelsim/session/register_write.h"
#include "panelsim/triggers/scheduler.h"
#include "panelsim/triggers/triggered_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace panelsim;
using namespace panelsim::triggers;

class NullRunner : public MacroRunner {
 public:
  MacroRun run(const std::string&, int16_t) override { return {}; }
};

// A scheduler on an area of 65536 words with `count` edge triggers: one on element 0, which the
// bench writes, the others on elements spread over the rest of the area.
struct Setup {
  explicit Setup(size_t count) {
    RegisterArea area;
    area.name = "W";
    area.element_count = 65536;
    area.bytes.assign(size_t{2} * area.element_count, 0);
    bank.areas().push_back(std::move(area));
    std::vector<Trigger> triggers;
    for (size_t i = 0; i < count; ++i) {
      Trigger t;
      t.macro = "m" + std::to_string(i % 16);
      t.kind = TriggerKind::kEdge;
      t.first = i == 0 ? 0 : static_cast<uint32_t>(1 + (i * 6) % 65535);
      t.text = "edge";
      triggers.push_back(t);
    }
    scheduler = std::make_unique<Scheduler>(bank, triggers, runner, clock);
    scheduler->start();
  }
  RegisterBank bank;
  ModbusAreas no_devices{{}};
  NullRunner runner;
  VirtualClock clock;
  std::unique_ptr<Scheduler> scheduler;
};

// CPU nanoseconds per write of element 0, stored as a write from outside is and then served. `fires`: the write toggles the element, so its trigger
// fires and its (empty) macro runs; else it writes the same value and costs its evaluation only.
double ns_per_write(Setup& setup, bool fires) {
  RegisterSet set;
  set.area = "W";
  set.values.resize(1);
  constexpr int kWrites = 100000;
  const std::clock_t start = std::clock();
  for (int i = 0; i < kWrites; ++i) {
    set.values[0].integer = fires ? (i & 1) : 0;
    if (write_registers(setup.bank, setup.no_devices, set).stored) setup.scheduler->serve_writes();
  }
  return 1e9 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / kWrites;
}

}  // namespace

int main() {
  std::printf("one register write evaluated against the triggers: CPU time, the counts interleaved, 15 x 100000 writes\n");
  const size_t counts[] = {1, 100, 10000};
  for (const bool fires : {false, true}) {
    std::vector<std::unique_ptr<Setup>> setups;
    for (const size_t count : counts) setups.push_back(std::make_unique<Setup>(count));
    std::vector<std::vector<double>> times(std::size(counts));
    for (int repetition = 0; repetition < 15; ++repetition) {
      for (size_t i = 0; i < std::size(counts); ++i) times[i].push_back(ns_per_write(*setups[i], fires));
    }
    for (auto& t : times) std::sort(t.begin(), t.end());
    for (size_t i = 0; i < std::size(counts); ++i) {
      std::printf("figure: one write against %zu triggers, %s, CPU: median %.1f ns (%.2fx of 1 trigger)\n", counts[i],
                  fires ? "fires and runs a macro" : "fires nothing", times[i][7], times[i][7] / times[0][7]);
    }
  }

  std::ostringstream console;
  SimulatorOptions options;
  options.plugin_dir = MACRO_PLUGIN_DIR;
  options.write_frames = false;
  options.virtual_time = true;
  options.output_dir = std::filesystem::temp_directory_path() / "panelsim_bench" / "demo_triggers";
  Simulator simulator(load_project(DEMO_PROJECT), options, console);
  TriggeredSession session(simulator, true);
  const auto start = Clock::now();
  session.scheduler().start();
  session.scheduler().advance_by(10 * 60 * 1000);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("figure: the demo with its triggers, 600 s of virtual time: %zu runs in %.3f s of wall time (%.0fx faster)\n",
              session.scheduler().run_count(), wall_s, 600.0 / wall_s);
  return session.scheduler().run_count() == 601 ? 0 : 1;  // pathview every second and tablefill at start
}
