// One chainplot1 run of the demo (with its pathview run), frames off, for callgrind:
//   valgrind --tool=callgrind --toggle-collect=measured_run panelsim_demo_once
// A first run warms up lazy symbol binding and first-use allocations; the second is measured.
#include <iostream>
#include <sstream>

#include "bench_project.h"

extern "C" __attribute__((noinline)) int measured_run(panelsim::Simulator* sim) {
  return sim->run("chainplot1");
}
extern "C" __attribute__((noinline)) int first_run(panelsim::Simulator* sim) {
  return sim->run("chainplot1");
}

int main() {
  std::ostringstream console;
  auto sim = bench::demo_simulator(console);
  first_run(sim.get());
  return measured_run(sim.get());
}
